#pragma once

// Summaries of repeated measurements.

#include <iosfwd>
#include <span>
#include <vector>

#include "harness/clock.hpp"

namespace norvane::bench {

using harness::Clock;
using harness::ns_between;

struct Summary {
  double median = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};

[[nodiscard]] Summary summarize(std::vector<double> values);

// The geometric mean: the right average of ratios, where 2x and 0.5x cancel.
[[nodiscard]] double geometric_mean(std::span<const double> ratios);

// A distribution reduced to 1001 points (every tenth of a percent), as
// "value percentile" lines for the chart.
void write_distribution(std::ostream& out, std::vector<double> values);

}  // namespace norvane::bench
