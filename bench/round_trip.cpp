/*
 * Times round trips between two pinned threads: the calling thread reads the clock around each
 * trip while a second thread echoes it. On the bare cache line a counter tells whose turn it is,
 * each side waiting for the value the other stores. The measuring loop calls that floor and the
 * queues through one function pointer type, so they share trip count and summary, and it returns
 * the series in the order the contenders were listed.
 */
#include "bench/round_trip.hpp"

#include <atomic>
#include <cstdint>
#include <thread>

namespace norvane::bench {

std::vector<double> cache_line_round_trips(std::size_t trips) {
  alignas(kCacheLineSize) std::atomic<std::uint64_t> line{0};
  const std::size_t total = kRoundTripWarmup + trips;
  std::atomic<bool> abandoned{false};
  std::uint64_t tries = 0;
  // The line holds 2i + 1 once the sender has sent trip i, 2i + 2 once the
  // echo has answered it.
  const auto holds = [&line](std::uint64_t v) { return line.load(std::memory_order_acquire) == v; };
  // Declared after the line, the flag and the lambda it captures by reference, so on leaving the
  // function it is joined before they are destroyed.
  std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    std::uint64_t echo_tries = 0;
    for (std::uint64_t i = 0; i < total; ++i) {
      if (!holds((2 * i) + 1) &&
          !wait_until<Waiting::Spin>([&] { return holds((2 * i) + 1); }, echo_tries, abandoned)) {
        return;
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
    if (!holds((2 * i) + 2) &&
        !wait_until<Waiting::Spin>([&] { return holds((2 * i) + 2); }, tries, abandoned)) {
      // Raised before the join, since the echo may still be waiting for a value that will not be
      // sent.
      abandoned.store(true, std::memory_order_relaxed);
      echo.join();
      throw Failure("round trip", "cache-line floor", std::format("trip {} never came back", i));
    }
    const auto t1 = Clock::now();
    // With 5 trips the loop runs 10,005 times and keeps trips 10,000 to 10,004.
    if (i >= kRoundTripWarmup) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  return samples;
}

namespace {

struct Contender {
  RoundTripSeries series;
  std::vector<double> (*once)(std::size_t);
};

template <template <class> class Queue>
Contender contender(std::string_view file) {
  return {.series = {.name = Queue<int>::kName, .file = file}, .once = &queue_round_trips<Queue>};
}

}  // namespace

std::vector<RoundTripSeries> measure_round_trips(int repetitions, bool variants,
                                                 std::size_t trips) {
  std::vector<Contender> contenders = {
      {.series = {.name = "cache-line floor", .file = "floor"}, .once = &cache_line_round_trips},
      contender<RingQueue>("spscring")};
  if (variants) {
    contenders.push_back(contender<OwnFirstQueue>("spscring_own_first"));
    contenders.push_back(contender<OtherFirstQueue>("spscring_other_first"));
  }
  contenders.push_back(contender<BoostQueue>("boost"));
  contenders.push_back(contender<MoodyQueue>("readerwriterqueue"));
  contenders.push_back(contender<MutexQueue>("mutex"));
  // Repetitions form the outer loop so that slow drift of the machine is spread over the
  // contenders. With 3 repetitions of 1000 trips, a series ends with 3 medians and 3000 samples.
  for (int r = 0; r < repetitions; ++r) {
    for (Contender& c : contenders) {
      const std::vector<double> sample = c.once(trips);
      c.series.rep_medians.push_back(summarize(sample).median);
      c.series.samples.insert(c.series.samples.end(), sample.begin(), sample.end());
    }
  }
  std::vector<RoundTripSeries> result;
  result.reserve(contenders.size());
  for (Contender& c : contenders) {
    result.push_back(std::move(c.series));
  }
  return result;
}

}  // namespace norvane::bench
