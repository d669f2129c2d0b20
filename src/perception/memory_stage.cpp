#include "perception/memory_stage.hpp"

#include <thread>

#include "core/log.hpp"

namespace norvane {

void run_memory_stage(PerceptionRing& perception_ring, std::atomic<bool>& producer_done) {
  log_debug("memory", "fake MemoryReader: 30 ticks @ ~10ms");
  for (std::int32_t i = 0; i < kTickCount; ++i) {
    // The temporary goes at the end of each attempt: after a push the slot owns
    // the snapshot, after a failed one it is freed here.
    while (!perception_ring.try_push(make_fake_state(i))) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(kTickInterval);
  }
  // After the last push's release store of head, so a consumer that loads this
  // flag true (acquire) also sees every snapshot of the run.
  producer_done.store(true, std::memory_order_release);
  log_debug("memory", "producer done");
}

}  // namespace norvane
