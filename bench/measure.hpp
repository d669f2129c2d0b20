#pragma once

// What the benchmark measures, each section appending its rows to the table.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/table.hpp"

namespace norvane::bench {

struct Contender;  // bench/runner.hpp

// Throughput, spinning then yielding, in three regimes (both sides bare, the
// consumer slower by a fixed amount of work per element, the producer slower
// by the same) and two element sizes, and through range calls in batches of
// kBatches, both sides bare; then with both sides in their waiting calls, the
// three regimes and the two sizes again; then the round trip, and the wake-up
// of a consumer asleep. The unit measured is a pair: the ring and one queue
// back to back, the queue of objects and each of its peers likewise (and
// boost's queue for the range calls), the queue and atomic_queue each beside
// its own variant, the blocking queue and each other queue that waits (and
// SpscQueue yielding); the leader first in every other repetition, with the floor right before and
// right after; the pairs of a cell run in the order of a balanced Latin
// square. A queue that loses, reorders, tears or invents an element fails in
// the warm-up already, which moves a few of the counts through every
// contender before any pair is measured.
void measure_queues(const Plan& plan, Table& table);

inline constexpr std::array<std::size_t, 2> kBatches = {16, 64};

// Every contender measure_queues may pair, each once by name, with the
// package its code comes from (kPackage in bench/queues.hpp).
std::vector<std::pair<std::string_view, std::string_view>> contender_packages();

// The contenders of the range calls, by way of waiting (spinning, yielding)
// and by batch, in kBatches' order, each list its leader first. An empty list
// has no cell.
using BulkContenders = std::array<std::array<std::vector<Contender>, kBatches.size()>, 2>;

// The same with other contenders, for each way of waiting the one in the
// ring's place first (the blocking queue's place, for `blocking`): how the loops' test puts a
// faulty queue through it.
void measure_queues(const Plan& plan, Table& table, const std::vector<Contender>& spinning,
                    const std::vector<Contender>& yielding, const BulkContenders& bulk,
                    const std::vector<Contender>& blocking);

// The logger's cost per call: a call filtered out by the level, and the
// executor's whole line, with the variants the pieces it is made of; each hot
// and cold. Standard output goes to /dev/null while it runs.
void measure_logger(const Plan& plan, Table& table);

// The whole pipeline as the program runs it (its own driver, stages and
// rings, with a probe), each event's latency split at its pop. Every run must
// execute exactly one event per tick, each with the payload its tick calls
// for, or it throws Failure; a run that does not end within a generous bound
// ends the process, since the stages wait without limit. Standard output goes
// to /dev/null while it runs.
void measure_pipeline(const Plan& plan, Table& table, int runs);

}  // namespace norvane::bench
