#pragma once

// The measuring loops. Each runs two threads through one runner: the leading
// side on the calling thread, pinned to the producer's CPU, and the other on a
// thread of its own, pinned to the consumer's, both released together.
// Throughput: the leading side pushes a numbered sequence as fast as it can and
// the other pops and checks every element of it. Round trip: the leading side
// sends a value out through one queue and times it back through a second, and
// the other echoes it; the floor does the same with one bare cache line handed
// back and forth, the hardware's own limit.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <format>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/table.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {

// What a side reports: nothing when it went well, else what went wrong.
using Fault = std::optional<std::string>;

// Runs `lead(abandoned)` and `other(abandoned)` as described above. The side
// that fails first sets `abandoned`, so that the other stops waiting, and its
// fault is the one thrown, as a Failure naming `what`: the other side's fault
// is only what the first did to it.
template <class Lead, class Other>
void run_two_sides(std::string_view what, Lead lead, Other other) {
  std::atomic<bool> go{false};
  std::atomic<bool> abandoned{false};
  std::string first;  // the first fault, written by the side that set `abandoned` alone
  const auto settle = [&](const Fault& fault) {
    if (fault && !abandoned.exchange(true, std::memory_order_relaxed)) {
      first = *fault;
    }
  };
  {
    const std::jthread thread{[&] {
      pin_to(g_cpus.consumer);
      while (!go.load(std::memory_order_acquire)) {
        relax();
      }
      settle(other(abandoned));
    }};
    pin_to(g_cpus.producer);
    go.store(true, std::memory_order_release);
    settle(lead(abandoned));
  }
  if (!first.empty()) {
    throw Failure(what, first);
  }
}

// Ten dependent multiply-adds, a few tens of cycles that neither the compiler
// nor the processor can overlap or drop: the slow side's work per element. The
// empty asm makes each step's result an input the compiler cannot see through,
// so the work stays even though nothing reads the final value; each call is
// fed the last one's result, so the chains of successive elements do not
// overlap either.
inline std::uint64_t busy_work(std::uint64_t x) {
  for (int i = 0; i < 10; ++i) {
    x = (x * 6364136223846793005U) + 1442695040888963407U;
    asm volatile("" : "+r"(x));  // NOLINT(hicpp-no-assembler)
  }
  return x;
}

// Makes the compiler keep every byte of `v` in memory: a consumer that reads
// one field would otherwise let it copy only that field out of the queue.
template <class T>
void keep_whole(T& v) {
  asm volatile("" : : "r"(&v) : "memory");  // NOLINT(hicpp-no-assembler)
}

// Moves elements 0 to count - 1 through a fresh Queue; fails at the first
// element that arrives wrong or a wait that runs out of patience.
template <class Queue, class T, Waiting W>
Sample throughput_once(std::string_view what, Regime regime, std::uint64_t count) {
  const auto queue = make_queue<Queue>();
  // Each written by its side once it is done, so that nothing one side shares
  // with the other's stack is written while the clock runs.
  Clock::time_point start;
  Clock::time_point end;
  std::uint64_t full = 0;
  std::uint64_t empty = 0;
  run_two_sides(
      what,
      [&, q = queue.get()](const std::atomic<bool>& abandoned) -> Fault {
        std::uint64_t sink = 0;
        std::uint64_t found_full = 0;
        start = Clock::now();
        for (std::uint64_t i = 0; i < count; ++i) {
          if (regime == Regime::SlowProducer) {
            sink = busy_work(sink ^ i);
          }
          const T v = make_element<T>(i);
          if (!q->push(v) && !wait_until<W>([&] { return q->push(v); }, found_full, abandoned))
              [[unlikely]] {
            return std::format("element {} found the queue full for good", i);
          }
        }
        full = found_full;
        return std::nullopt;
      },
      [&, q = queue.get()](const std::atomic<bool>& abandoned) -> Fault {
        T v{};
        std::uint64_t sink = 0;
        std::uint64_t found_empty = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
          if (!q->pop(v) && !wait_until<W>([&] { return q->pop(v); }, found_empty, abandoned))
              [[unlikely]] {
            return std::format("element {} never arrived", i);
          }
          keep_whole(v);
          if (!is_element(v, i)) [[unlikely]] {
            return describe_arrival(v, i);
          }
          if (regime == Regime::SlowConsumer) {
            sink = busy_work(sink ^ i);
          }
        }
        end = Clock::now();
        empty = found_empty;
        return std::nullopt;
      });
  const auto n = static_cast<double>(count);
  return {.value = n / std::chrono::duration<double>(end - start).count(),
          .full = static_cast<double>(full) / n,
          .empty = static_cast<double>(empty) / n};
}

// The same through the queue's range calls, push_n and pop_n, each asked for up
// to kBatch elements: the producer builds its next kBatch elements and pushes
// them, what did not fit on the next call; the consumer checks every element
// of each batch it pops. A call that moved nothing is a try that found the
// queue full or empty.
template <class Queue, class T, Waiting W, std::size_t kBatch>
Sample bulk_once(std::string_view what, Regime regime, std::uint64_t count) {
  const auto queue = make_queue<Queue>();
  Clock::time_point start;
  Clock::time_point end;
  std::uint64_t full = 0;
  std::uint64_t empty = 0;
  run_two_sides(
      what,
      [&, q = queue.get()](const std::atomic<bool>& abandoned) -> Fault {
        std::array<T, kBatch> batch{};
        std::uint64_t sink = 0;
        std::uint64_t found_full = 0;
        start = Clock::now();
        for (std::uint64_t i = 0; i < count;) {
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - i));
          for (std::size_t k = 0; k < n; ++k) {
            if (regime == Regime::SlowProducer) {
              sink = busy_work(sink ^ (i + k));
            }
            batch[k] = make_element<T>(i + k);
          }
          for (std::size_t sent = q->push_n(batch.data(), n); sent < n;) {
            const auto rest = [&] {
              const std::size_t more = q->push_n(batch.data() + sent, n - sent);
              sent += more;
              return more != 0;
            };
            if (!wait_until<W>(rest, found_full, abandoned)) [[unlikely]] {
              return std::format("element {} found the queue full for good", i + sent);
            }
          }
          i += n;
        }
        full = found_full;
        return std::nullopt;
      },
      [&, q = queue.get()](const std::atomic<bool>& abandoned) -> Fault {
        std::array<T, kBatch> batch{};
        std::uint64_t sink = 0;
        std::uint64_t found_empty = 0;
        for (std::uint64_t i = 0; i < count;) {
          const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - i));
          std::size_t n = q->pop_n(batch.data(), wanted);
          if (n == 0 && !wait_until<W>([&] { return (n = q->pop_n(batch.data(), wanted)) != 0; },
                                       found_empty, abandoned)) [[unlikely]] {
            return std::format("element {} never arrived", i);
          }
          for (std::size_t k = 0; k < n; ++k, ++i) {
            keep_whole(batch[k]);
            if (!is_element(batch[k], i)) [[unlikely]] {
              return describe_arrival(batch[k], i);
            }
            if (regime == Regime::SlowConsumer) {
              sink = busy_work(sink ^ i);
            }
          }
        }
        end = Clock::now();
        empty = found_empty;
        return std::nullopt;
      });
  const auto n = static_cast<double>(count);
  return {.value = n / std::chrono::duration<double>(end - start).count(),
          .full = static_cast<double>(full) / n,
          .empty = static_cast<double>(empty) / n};
}

inline constexpr std::size_t kRoundTripWarmup = 10'000;

// `trips` timed round trips after as many as half of them more, up to
// kRoundTripWarmup. Trip i is out(i) then back(i) on the leading side, which
// times it and then asks check(i) about what came back, and in(i) then echo(i)
// on the other; each step is tried until it goes.
template <class Out, class Back, class In, class Echo, class Check>
Sample round_trips(std::string_view what, std::size_t trips, Out out, Back back, In in, Echo echo,
                   Check check) {
  const std::size_t warmup = std::min(kRoundTripWarmup, trips / 2);
  std::vector<double> samples;
  samples.reserve(trips);
  const auto go = [](auto step, std::uint64_t i, std::uint64_t& tries,
                     const std::atomic<bool>& abandoned) {
    return step(i) || wait_until<Waiting::Spin>([&] { return step(i); }, tries, abandoned);
  };
  run_two_sides(
      what,
      [&](const std::atomic<bool>& abandoned) -> Fault {
        std::uint64_t tries = 0;
        for (std::uint64_t i = 0; i < warmup + trips; ++i) {
          const auto t0 = Clock::now();
          if (!go(out, i, tries, abandoned) || !go(back, i, tries, abandoned)) {
            return std::format("trip {} never came back", i);
          }
          const auto t1 = Clock::now();
          if (Fault fault = check(i)) [[unlikely]] {
            return fault;
          }
          if (i >= warmup) {
            samples.push_back(ns_between(t0, t1));
          }
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& abandoned) -> Fault {
        std::uint64_t tries = 0;
        for (std::uint64_t i = 0; i < warmup + trips; ++i) {
          if (!go(in, i, tries, abandoned) || !go(echo, i, tries, abandoned)) {
            return std::format("trip {} was never sent", i);
          }
        }
        return std::nullopt;
      });
  return sample_of(std::move(samples));
}

// One value out through a fresh Queue and back through a second one.
template <class Queue>
Sample queue_round_trips(std::string_view what, std::size_t trips) {
  const auto ping = make_queue<Queue>(0);
  const auto pong = make_queue<Queue>(1);
  std::uint64_t got = 0;
  std::uint64_t echoed = 0;
  return round_trips(
      what, trips, [&](std::uint64_t i) { return ping->push(i); },
      [&](std::uint64_t /*i*/) { return pong->pop(got); },
      [&](std::uint64_t /*i*/) { return ping->pop(echoed); },
      [&](std::uint64_t /*i*/) { return pong->push(echoed); },
      [&](std::uint64_t i) -> Fault {
        return got == i ? Fault{} : std::format("sent {}, got back {}", i, got);
      });
}

// The cache-line floor: the line holds 2i + 1 once the sender has sent trip i,
// 2i + 2 once the echo has answered it.
inline Sample floor_round_trips(std::string_view what, std::size_t trips) {
  alignas(kCacheLineSize) std::atomic<std::uint64_t> line{0};
  const auto put = [&line](std::uint64_t v) {
    line.store(v, std::memory_order_release);
    return true;
  };
  const auto holds = [&line](std::uint64_t v) { return line.load(std::memory_order_acquire) == v; };
  return round_trips(
      what, trips, [&](std::uint64_t i) { return put((2 * i) + 1); },
      [&](std::uint64_t i) { return holds((2 * i) + 2); },
      [&](std::uint64_t i) { return holds((2 * i) + 1); },
      [&](std::uint64_t i) { return put((2 * i) + 2); },
      [](std::uint64_t /*i*/) { return Fault{}; });
}

using ThroughputRun = Sample (*)(std::string_view, Regime, std::uint64_t);

// A queue as the loops run it, for one way of waiting: what the benchmark's
// cells hold and what the loops' test gives them in a queue's place.
struct Contender {
  std::string_view name;
  std::size_t holds = 0;
  bool variant = false;  // one of the ring's variants, run with --variants
  // Moves count / share elements in throughput, and so does the ring in its
  // pairs: a queue several times slower than the ring would otherwise take
  // most of a run's time, while a pair's ratio needs only that both members
  // move the same count.
  std::uint64_t share = 1;
  std::array<ThroughputRun, kElements.size()> throughput{};  // by element
  // None for a contender that has no round trip cell.
  Sample (*round_trip)(std::string_view, std::size_t) = nullptr;
  // The wake-up of a consumer asleep, n of them (bench/blocking.hpp); none but
  // for the queues that wait.
  Sample (*wake_up)(std::string_view, std::size_t n) = nullptr;
  // The contender of its list that it is paired with, by name; the first of
  // the list, the ring, when empty.
  std::string_view leader{};
  // Where its code comes from: its queue's kPackage (bench/queues.hpp), empty
  // for a queue that names none.
  std::string_view package{};
};

template <class Queue>
constexpr std::string_view package_of() {
  if constexpr (requires { Queue::kPackage; }) {
    return Queue::kPackage;
  } else {
    return {};
  }
}

template <template <class> class Queue, Waiting W>
Contender contender(bool variant = false, std::uint64_t share = 1) {
  using Word = Queue<std::uint64_t>;
  static_assert(Word::kHolds == Queue<InputEvent>::kHolds);
  return {.name = Word::kName,
          .holds = Word::kHolds,
          .variant = variant,
          .share = share,
          .throughput = {&throughput_once<Word, std::uint64_t, W>,
                         &throughput_once<Queue<InputEvent>, InputEvent, W>},
          .round_trip = &queue_round_trips<Word>,
          .package = package_of<Word>()};
}

// A queue's range calls, batches of up to kBatch elements, as the loops run
// them for one way of waiting: throughput only.
template <template <class> class Queue, Waiting W, std::size_t kBatch>
Contender bulk_contender() {
  using Word = Queue<std::uint64_t>;
  static_assert(Word::kHolds == Queue<InputEvent>::kHolds);
  return {.name = Word::kName,
          .holds = Word::kHolds,
          .throughput = {&bulk_once<Word, std::uint64_t, W, kBatch>,
                         &bulk_once<Queue<InputEvent>, InputEvent, W, kBatch>},
          .package = package_of<Word>()};
}

}  // namespace norvane::bench
