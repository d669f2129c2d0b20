#pragma once

// Latency: one value out through a queue and back through a second one, timed on
// the sending thread, beside the hardware's own limit: two threads handing one
// cache line back and forth.

#include <cstddef>
#include <string_view>
#include <vector>

namespace norvane::bench {

// Nanoseconds per round trip of the bare cache line, `trips` samples.
[[nodiscard]] std::vector<double> cache_line_round_trips(std::size_t trips);

struct RoundTripSeries {
  std::string_view name;              // "cache-line floor" first, then the queues, ring first
  std::string_view file;              // stem of its distribution file
  std::vector<double> samples{};      // every trip of every repetition, ns
  std::vector<double> rep_medians{};  // one median per repetition, ns
};

// Every queue and the floor, repetitions interleaved across them.
[[nodiscard]] std::vector<RoundTripSeries> measure_round_trips(int repetitions);

}  // namespace norvane::bench
