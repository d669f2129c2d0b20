#pragma once

// Latency: one value out through a queue and back through a second one, timed on
// the sending thread, beside the hardware's own limit: two threads handing one
// cache line back and forth. The sender checks that what comes back is what it
// sent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/stats.hpp"

namespace norvane::bench {

inline constexpr std::size_t kRoundTripWarmup = 10'000;

// Nanoseconds per round trip of the bare cache line, `trips` samples.
[[nodiscard]] std::vector<double> cache_line_round_trips(std::size_t trips);

// Nanoseconds per round trip through two fresh Queue<std::uint64_t>, `trips`
// samples after kRoundTripWarmup more; throws Failure when a value comes back
// other than it went out, or a wait runs out of patience.
template <template <class> class Queue>
std::vector<double> queue_round_trips(std::size_t trips) {
  const auto ping = make_queue<Queue<std::uint64_t>>(0);
  const auto pong = make_queue<Queue<std::uint64_t>>(1);
  const std::size_t total = kRoundTripWarmup + trips;
  std::atomic<bool> abandoned{false};
  std::uint64_t echo_tries = 0;
  std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < total; ++i) {
      if ((!ping->pop(v) &&
           !wait_until<Waiting::Spin>([&] { return ping->pop(v); }, echo_tries, abandoned)) ||
          (!pong->push(v) &&
           !wait_until<Waiting::Spin>([&] { return pong->push(v); }, echo_tries, abandoned))) {
        abandoned.store(true, std::memory_order_relaxed);
        return;
      }
    }
  }};
  pin_to(g_cpus.producer);
  std::vector<double> samples;
  samples.reserve(trips);
  std::uint64_t tries = 0;
  std::optional<std::string> failure;
  for (std::size_t i = 0; i < total; ++i) {
    const auto t0 = Clock::now();
    std::uint64_t back = ~i;
    if ((!ping->push(i) &&
         !wait_until<Waiting::Spin>([&] { return ping->push(i); }, tries, abandoned)) ||
        (!pong->pop(back) &&
         !wait_until<Waiting::Spin>([&] { return pong->pop(back); }, tries, abandoned))) {
      failure = std::format("value {} never came back", i);
      break;
    }
    const auto t1 = Clock::now();
    if (back != i) [[unlikely]] {
      failure = std::format("sent {}, got back {}", i, back);
      break;
    }
    if (i >= kRoundTripWarmup) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  if (failure) {
    abandoned.store(true, std::memory_order_relaxed);
    echo.join();
    throw Failure("round trip", Queue<std::uint64_t>::kName, *failure);
  }
  return samples;
}

struct RoundTripSeries {
  std::string_view name;              // "cache-line floor" first, then the queues, ring first
  std::string_view file;              // stem of its distribution file
  std::vector<double> samples{};      // every trip of every repetition, ns
  std::vector<double> rep_medians{};  // one median per repetition, ns
};

// Every queue and the floor, repetitions interleaved across them; with
// `variants`, the ring's two other load orders too.
[[nodiscard]] std::vector<RoundTripSeries> measure_round_trips(int repetitions, bool variants,
                                                               std::size_t trips);

}  // namespace norvane::bench
