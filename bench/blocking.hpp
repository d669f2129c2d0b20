#pragma once

// The blocking queue against SpscQueue's yielding calls and the peers'
// blocking queues: throughput with both sides in their waiting calls, the
// wake-up time of a consumer asleep, and each side's processor time while the
// other is idle. Its figures are printed and returned, for the results file's
// "blocking": per regime, per other queue, each pair's two throughputs
// ("blocking", "peer", elements a second), which the verdict sums up; per queue
// the wake-up's median, 99th and 99.9th percentile in ns ("wake_up_ns") and
// each side's share of a core while idle ("idle_share"). Null when the filter
// selects none of it.

#include <nlohmann/json.hpp>

#include "bench/table.hpp"

namespace norvane::bench {

// Every measuring loop checks each element it moved, and one that does not end
// within a bound ends the process with a line naming the queue and the loop.
nlohmann::json measure_blocking(const Plan& plan);

}  // namespace norvane::bench
