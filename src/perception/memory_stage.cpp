#include "perception/memory_stage.hpp"

namespace norvane {

void run_memory_stage(PerceptionRing& perception_ring, std::atomic<bool>& producer_done) {
  memory_stage_loop<NoProbe>(perception_ring, producer_done);
}

}  // namespace norvane
