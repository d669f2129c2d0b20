#include "bench/round_trip.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/stats.hpp"

namespace norvane::bench {
namespace {

constexpr std::size_t kTrips = 100'000;
constexpr std::size_t kWarmupTrips = 10'000;

template <template <class> class Queue>
std::vector<double> queue_round_trips(std::size_t trips) {
  const auto ping = make_queue<Queue<std::uint64_t>>(0);
  const auto pong = make_queue<Queue<std::uint64_t>>(1);
  const std::size_t total = kWarmupTrips + trips;
  const std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < total; ++i) {
      while (!ping->pop(v)) {
        relax();
      }
      while (!pong->push(v)) {
        relax();
      }
    }
  }};
  pin_to(g_cpus.producer);
  std::vector<double> samples;
  samples.reserve(trips);
  for (std::size_t i = 0; i < total; ++i) {
    const auto t0 = Clock::now();
    while (!ping->push(i)) {
      relax();
    }
    std::uint64_t back = 0;
    while (!pong->pop(back)) {
      relax();
    }
    const auto t1 = Clock::now();
    if (i >= kWarmupTrips) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  return samples;
}

}  // namespace

std::vector<double> cache_line_round_trips(std::size_t trips) {
  alignas(kCacheLineSize) std::atomic<std::uint64_t> line{0};
  const std::size_t total = kWarmupTrips + trips;
  const std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    for (std::uint64_t i = 0; i < total; ++i) {
      while (line.load(std::memory_order_acquire) != (2 * i) + 1) {
        relax();
      }
      line.store((2 * i) + 2, std::memory_order_release);
    }
  }};
  pin_to(g_cpus.producer);
  std::vector<double> samples;
  samples.reserve(trips);
  for (std::uint64_t i = 0; i < total; ++i) {
    const auto t0 = Clock::now();
    line.store((2 * i) + 1, std::memory_order_release);
    while (line.load(std::memory_order_acquire) != (2 * i) + 2) {
      relax();
    }
    const auto t1 = Clock::now();
    if (i >= kWarmupTrips) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  return samples;
}

namespace {

struct Entry {
  RoundTripSeries series;
  std::vector<double> (*once)(std::size_t);
};

template <template <class> class Queue>
Entry queue_entry(std::string_view file) {
  return {.series = {.name = Queue<int>::kName, .file = file}, .once = &queue_round_trips<Queue>};
}

}  // namespace

std::vector<RoundTripSeries> measure_round_trips(int repetitions) {
  Entry entries[] = {
      {.series = {.name = "cache-line floor", .file = "floor"}, .once = &cache_line_round_trips},
      queue_entry<RingQueue>("spscring"),
      queue_entry<OwnFirstQueue>("spscring_own_first"),
      queue_entry<OtherFirstQueue>("spscring_other_first"),
      queue_entry<BoostQueue>("boost"),
      queue_entry<MoodyQueue>("readerwriterqueue"),
      queue_entry<MutexQueue>("mutex"),
  };
  for (int r = 0; r < repetitions; ++r) {
    for (Entry& e : entries) {
      const std::vector<double> trips = e.once(kTrips);
      e.series.rep_medians.push_back(summarize(trips).median);
      e.series.samples.insert(e.series.samples.end(), trips.begin(), trips.end());
    }
  }
  std::vector<RoundTripSeries> result;
  for (Entry& e : entries) {
    result.push_back(std::move(e.series));
  }
  return result;
}

}  // namespace norvane::bench
