#pragma once

// What makes a figure earned: every element a measuring loop moves is derived
// from its number and checked field by field where it arrives, and every wait
// for the other side is bounded. A queue that loses, reorders, tears or invents
// an element, or never delivers one, ends its measurement with a Failure that
// names the queue, the phase, the measurement and the first element that went
// wrong.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <format>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bench/cpus.hpp"
#include "harness/clock.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {

using harness::Clock;
using harness::ns_between;

// One line, "NAME: what went wrong", NAME being the run that went wrong: the
// contender, the phase and the cell ("SpscRing, warm-up, throughput/spin/bare/
// 8-byte"), which the benchmark prints as its last word before it exits with
// a status that is not 0.
class Failure : public std::runtime_error {
 public:
  Failure(std::string_view what, std::string_view detail)
      : std::runtime_error{std::format("{}: {}", what, detail)} {}
};

// How long a side waits for the other without progress before the run fails.
// Generous: a working queue hands an element over in microseconds, and even a
// thread that lost its CPU gets it back within a scheduler tick or two.
inline constexpr std::chrono::seconds kPatience{5};

// How a side waits when the queue is full or empty: spinning with a pause
// between tries, or giving up its time slice between tries as the program's
// stages do.
enum class Waiting { Spin, Yield };

// One turn of a waiting loop. The way of waiting is a template argument, not a
// run-time one: a run-time branch changed the machine code of the spinning loops.
template <Waiting W>
void wait_a_turn() {
  if constexpr (W == Waiting::Yield) {
    yield_now();
  } else {
    relax();
  }
}

// Retries `try_once` until it succeeds, a turn of waiting between tries; adds
// each failed try to `tries`. False as soon as the other side has `abandoned`
// the run (a broken queue may still let every thousandth try through, so a
// side that waits on must not count on its patience running out), or when
// kPatience has passed without success. The clock is read once every
// kTriesPerLook tries, so a short wait costs a counter and a load of a flag
// that nobody writes while the queue works.
template <Waiting W, class Try>
[[nodiscard]] bool wait_until(Try try_once, std::uint64_t& tries,
                              const std::atomic<bool>& abandoned) {
  constexpr std::uint64_t kTriesPerLook = 1024;
  std::uint64_t failed = 0;
  Clock::time_point since;
  while (!try_once()) {
    ++failed;
    if (abandoned.load(std::memory_order_relaxed)) [[unlikely]] {
      tries += failed;
      return false;
    }
    wait_a_turn<W>();
    if (failed % kTriesPerLook == 0) [[unlikely]] {
      const auto now = Clock::now();
      if (failed == kTriesPerLook) {
        since = now;
      } else if (now - since > kPatience) {
        tries += failed;
        return false;
      }
    }
  }
  tries += failed;
  return true;
}

// Element number i, built from i alone by a one-to-one function of each field,
// so that the consumer can tell which element arrived and whether all of it did.
template <class T>
T make_element(std::uint64_t i);

template <>
inline std::uint64_t make_element<std::uint64_t>(std::uint64_t i) {
  return i;
}

// Each payload word is the number xor a salt of its own: a word carried over
// from another element, or from another word of this one, shows.
inline constexpr std::array<std::uint64_t, 8> kPayloadSalts = {
    0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0x94d049bb133111eb, 0x2545f4914f6cdd1d,
    0xd6e8feb86659fd93, 0xa0761d6478bd642f, 0xe7037ed1a0b428db, 0x8ebc6af09c88c6e3};
static_assert(sizeof(InputEvent::payload) == sizeof(kPayloadSalts));

inline std::uint8_t kind_of(std::uint64_t i) { return static_cast<std::uint8_t>((i * 131) + 7); }
// Element i's deadline: i nanoseconds after the clock's epoch.
inline Clock::time_point deadline_of(std::uint64_t i) {
  return Clock::time_point{std::chrono::nanoseconds(i)};
}

template <>
inline InputEvent make_element<InputEvent>(std::uint64_t i) {
  InputEvent ev{};
  ev.kind = kind_of(i);
  ev.deadline = deadline_of(i);
  for (std::size_t w = 0; w < kPayloadSalts.size(); ++w) {
    const std::uint64_t word = i ^ kPayloadSalts[w];
    std::memcpy(ev.payload.data() + (w * sizeof word), &word, sizeof word);
  }
  return ev;
}

// True when `v` is element i, every field of it. Compared field by field: an
// InputEvent has padding, whose bytes no copy has to keep.
[[nodiscard]] inline bool is_element(std::uint64_t v, std::uint64_t i) { return v == i; }

[[nodiscard]] inline std::uint64_t payload_word(const InputEvent& ev, std::size_t w) {
  std::uint64_t word = 0;
  std::memcpy(&word, ev.payload.data() + (w * sizeof word), sizeof word);
  return word;
}

[[nodiscard]] inline bool is_element(const InputEvent& ev, std::uint64_t i) {
  bool same = ev.deadline == deadline_of(i) && ev.kind == kind_of(i);
  for (std::size_t w = 0; w < kPayloadSalts.size(); ++w) {
    same &= payload_word(ev, w) == (i ^ kPayloadSalts[w]);
  }
  return same;
}

// What arrived in place of element i, for the failure line.
[[nodiscard]] inline std::string describe_arrival(std::uint64_t v, std::uint64_t i) {
  return std::format("element {} arrived as {}", i, v);
}

[[nodiscard]] inline std::string describe_arrival(const InputEvent& ev, std::uint64_t i) {
  const auto seq = static_cast<std::uint64_t>(ev.deadline.time_since_epoch().count());
  if (seq != i) {
    return std::format("element {} arrived as {}", i, seq);
  }
  if (ev.kind != kind_of(i)) {
    return std::format("element {} arrived torn: kind {}, not {}", i, ev.kind, kind_of(i));
  }
  for (std::size_t w = 0; w < kPayloadSalts.size(); ++w) {
    if (payload_word(ev, w) != (i ^ kPayloadSalts[w])) {
      return std::format("element {} arrived torn: payload word {} is that of element {}", i, w,
                         payload_word(ev, w) ^ kPayloadSalts[w]);
    }
  }
  return std::format("element {} arrived whole", i);
}

}  // namespace norvane::bench
