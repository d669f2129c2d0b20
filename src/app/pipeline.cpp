#include "app/pipeline.hpp"

#include <thread>

#include "app/identity.hpp"
#include "core/log.hpp"
#include "decision/decision_stage.hpp"
#include "perception/memory_stage.hpp"

namespace norvane {

std::int32_t run_input_executor(InputRing& input_ring, const std::atomic<bool>& decision_done) {
  return input_executor_loop(input_ring, decision_done, [] { std::this_thread::yield(); });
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
