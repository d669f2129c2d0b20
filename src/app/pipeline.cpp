#include "app/pipeline.hpp"

#include <thread>

#include "app/identity.hpp"
#include "core/log.hpp"
#include "decision/decision_stage.hpp"
#include "perception/memory_stage.hpp"

namespace norvane {

std::int32_t run_input_executor(InputRing& input_ring, const std::atomic<bool>& decision_done) {
  std::int32_t executed = 0;
  for (;;) {
    // Flag first, size second. The decision stage pushes its last event before
    // its release store of the flag, so once this acquire load sees the flag the
    // size counts every event left; and only this thread pops, so 0 is final.
    // Read the other way round, an event pushed between the two reads would stay.
    if (decision_done.load(std::memory_order_acquire) && input_ring.size() == 0) {
      break;
    }
    InputEvent ev{};
    if (!input_ring.try_pop(ev)) {
      std::this_thread::yield();
      continue;
    }
    ++executed;
    log_info("input", "[{}] → KMBox (payload='{}')", static_cast<std::int32_t>(ev.kind),
             payload_text(ev));
  }
  return executed;
}

void run_pipeline() {
  // Declared in this order so that they are destroyed in the reverse one: the
  // threads are joined (decision_thread first) before the flags and the rings,
  // and perception_ring, which still owns the run's snapshots, goes last.
  PerceptionRing perception_ring;
  InputRing input_ring;
  std::atomic<bool> producer_done{false};
  std::atomic<bool> decision_done{false};

  const std::jthread memory_thread{
      [&perception_ring, &producer_done] { run_memory_stage(perception_ring, producer_done); }};
  const std::jthread decision_thread{
      [&perception_ring, &producer_done, &input_ring, &decision_done] {
        run_decision_stage(perception_ring, producer_done, input_ring, decision_done);
      }};

  const std::int32_t executed = run_input_executor(input_ring, decision_done);
  log_info(kAppTag, "pipeline demo hoàn tất: {} input events đã thực thi. OK ✔", executed);
}

}  // namespace norvane
