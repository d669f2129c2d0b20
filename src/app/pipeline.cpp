/*
 * Instantiates the header's pipeline templates without a probe.
 */
#include "app/pipeline.hpp"

#include <thread>

namespace norvane {

std::int32_t run_input_executor(InputRing& input_ring, const std::atomic<bool>& decision_done) {
  // After a failed pop, yields, then rechecks the flag.
  return input_executor_loop(input_ring, decision_done, [] { std::this_thread::yield(); });
}

void run_pipeline() { (void)run_pipeline_with<NoProbe>(); }

}  // namespace norvane
