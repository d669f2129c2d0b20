#include "decision/decision_stage.hpp"

#include <thread>

namespace norvane {

void run_decision_stage(PerceptionRing& perception_ring, const std::atomic<bool>& producer_done,
                        InputRing& input_ring, std::atomic<bool>& decision_done) {
  decision_stage_loop(perception_ring, producer_done, input_ring, decision_done,
                      [] { std::this_thread::yield(); });
}

}  // namespace norvane
