#include "perception/memory_stage.hpp"

#include <chrono>
#include <thread>

namespace norvane {

void run_memory_stage(PerceptionRing& perception_ring, std::atomic<bool>& producer_done) {
  memory_stage_loop(
      perception_ring, producer_done, [] { std::this_thread::yield(); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
}

}  // namespace norvane
