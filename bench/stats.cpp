/*
 * Reduces repeated measurements to a few order statistics, a geometric mean or a percentile
 * listing, working on sorted copies where order matters.
 */
#include "bench/stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <format>
#include <ostream>

namespace norvane::bench {
namespace {

double percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  // The rank is cut down, not interpolated, so the result is a measured value: for 4 values the
  // median has rank 1.5, hence index 1, the lower middle one.
  const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
  return sorted[rank];
}

}  // namespace

Summary summarize(std::vector<double> values) {
  std::ranges::sort(values);
  return {.median = percentile(values, 50),
          .p99 = percentile(values, 99),
          .min = values.empty() ? 0 : values.front(),
          .max = values.empty() ? 0 : values.back()};
}

double geometric_mean(std::span<const double> ratios) {
  if (ratios.empty()) {
    return 0;
  }
  double log_sum = 0;
  for (const double r : ratios) {
    log_sum += std::log(r);
  }
  return std::exp(log_sum / static_cast<double>(ratios.size()));
}

void write_distribution(std::ostream& out, std::vector<double> values) {
  std::ranges::sort(values);
  // Counting in whole tenths makes the last step exactly 100, which selects the maximum.
  for (int tenth = 0; tenth <= 1000; ++tenth) {
    const double p = tenth / 10.0;
    out << std::format("{} {}\n", percentile(values, p), p);
  }
}

}  // namespace norvane::bench
