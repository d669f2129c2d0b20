#pragma once

// The blocking queue against SpscQueue's yielding calls and the peers'
// blocking queues. Throughput with both sides in their waiting calls and the
// wake-up time of a consumer asleep are cells of measure_queues, paired as
// every other: the blocking queue leads each pair. Each side's processor time
// while the other is idle is a figure of each queue alone, measured here and
// returned for the results file's "blocking": per queue, the consumer's and
// the producer's share of a core ("idle_share"). Null when the filter selects
// none of it.

#include <nlohmann/json.hpp>
#include <vector>

#include "bench/runner.hpp"
#include "bench/table.hpp"

namespace norvane::bench {

// The name of the throughput cells' way of waiting: each side in its queue's
// waiting calls.
inline constexpr std::string_view kBlockingKey = "block";

// The blocking queue first, then SpscQueue yielding and the peers' blocking
// queues, then the blocking queue's variants: throughput by element and the
// wake-up. Every measuring loop checks
// each element it moved, and one that does not end within a bound ends the
// process with a line naming the queue and the loop.
std::vector<Contender> blocking_contenders();

nlohmann::json measure_idle(const Plan& plan);

}  // namespace norvane::bench
