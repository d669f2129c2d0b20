#pragma once

// The blocking queue against SpscQueue's yielding calls and the peers'
// blocking queues: throughput with both sides in their waiting calls, the
// wake-up time of a consumer asleep, and each side's processor time while the
// other is idle. Its figures are printed and written to DIR/blocking.json, not
// to the results file: the verdict does not read them yet.

#include <filesystem>

#include "bench/table.hpp"

namespace norvane::bench {

// Every measuring loop checks each element it moved, and one that does not end
// within a bound ends the process with a line naming the queue and the loop.
void measure_blocking(const Plan& plan, const std::filesystem::path& out_dir);

}  // namespace norvane::bench
