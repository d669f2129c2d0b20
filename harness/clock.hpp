#pragma once

// The clock that times the program's runs from outside, for the benchmark and
// the trace alike: the steady clock, the program's own, so that a time a stage
// records (an event's deadline) and a time a tool takes are on one scale.

#include <chrono>

namespace norvane::harness {

using Clock = std::chrono::steady_clock;

[[nodiscard]] inline double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

}  // namespace norvane::harness
