#pragma once

#include <atomic>

#include "input/input_event.hpp"
#include "perception/memory_stage.hpp"

namespace norvane {

// The body of decision_thread: the only consumer of `perception_ring`, the only
// producer of `input_ring` and the only writer of `decision_done`.
//
// Each snapshot is decided exactly once and its event pushed before the next
// snapshot is popped; a full input ring is waited out by yielding and encoding
// the same command again. The stage ends when a pass that had loaded
// `producer_done` true beforehand finds the perception ring empty: that pass has
// seen every snapshot there will ever be. Only then is `decision_done` raised,
// with release order, after the last push.
void run_decision_stage(PerceptionRing& perception_ring, const std::atomic<bool>& producer_done,
                        InputRing& input_ring, std::atomic<bool>& decision_done);

}  // namespace norvane
