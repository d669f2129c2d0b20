#pragma once

// The logger's cost per call: a call filtered out by the level, and a printed
// line with the pieces it is made of, each hot (called back to back) and cold
// (called once after 10 ms of sleep, as the executor calls it between ticks).

#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/stats.hpp"

namespace norvane::bench {

struct LoggerPiece {
  std::string_view what;
  double hot_ns = 0;  // median over repetitions of the mean of many calls
  Summary cold_ns;    // one call after each sleep
};

struct LoggerFigures {
  double filtered_ns = 0;
  std::vector<LoggerPiece> pieces;  // the whole line first
};

// Standard output goes to /dev/null while it runs. The whole line alone, or
// with `pieces` the pieces it is made of too; every count divided by `divisor`.
[[nodiscard]] LoggerFigures measure_logger(int repetitions, bool pieces, std::uint64_t divisor);

}  // namespace norvane::bench
