#include "decision/decision_stage.hpp"

#include <thread>

#include "core/log.hpp"
#include "decision/command.hpp"

namespace norvane {

void run_decision_stage(PerceptionRing& perception_ring, const std::atomic<bool>& producer_done,
                        InputRing& input_ring, std::atomic<bool>& decision_done) {
  std::int32_t rotation_index = 0;
  for (;;) {
    // Loaded before the pop: pairs with the memory stage's release store, which
    // follows its last push, so "done, then empty" means nothing more will come.
    const bool producer_finished = producer_done.load(std::memory_order_acquire);
    SnapshotPtr gs;
    if (!perception_ring.try_pop(gs)) {
      if (producer_finished) {
        break;
      }
      std::this_thread::yield();
      continue;
    }
    const Command cmd = decide(*gs, rotation_index);
    // Encoded afresh on every attempt, so the event that gets in carries the
    // deadline of that attempt.
    while (!input_ring.try_push(to_input_event(cmd))) {
      std::this_thread::yield();
    }
    log_debug("decision", "tick hp={}/{} → {} (prio={})", gs->hp, gs->hp_max,
              static_cast<int>(cmd.kind), static_cast<int>(cmd.priority));
  }
  // After the last push's release store of head: the executor, loading this flag
  // with acquire order, sees every event once it sees the flag.
  decision_done.store(true, std::memory_order_release);
  log_debug("decision", "decision done");
}

}  // namespace norvane
