#pragma once

#include <atomic>
#include <cstdint>

#include "input/input_event.hpp"

namespace norvane {

// The input executor, on the calling thread: the only consumer of `input_ring`.
// Pops and reports events until `decision_done` has been loaded true and, read
// after it, the ring is empty. Returns the number of events executed.
[[nodiscard]] std::int32_t run_input_executor(InputRing& input_ring,
                                              const std::atomic<bool>& decision_done);

// Builds the rings, the flags and the two stage threads, runs the executor on
// the calling thread, logs the summary, then joins decision_thread and
// memory_thread before anything they use is destroyed.
void run_pipeline();

}  // namespace norvane
