#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "app/identity.hpp"
#include "core/log.hpp"
#include "core/probe.hpp"
#include "decision/decision_stage.hpp"
#include "input/input_event.hpp"
#include "perception/memory_stage.hpp"

namespace norvane {

// The input executor, on the calling thread: the only consumer of `input_ring`.
// Pops and reports events until `decision_done` has been loaded true and, read
// after it, the ring is empty. Returns the number of events executed.
[[nodiscard]] std::int32_t run_input_executor(InputRing& input_ring,
                                              const std::atomic<bool>& decision_done);

// The executor's loop over any ring and flag with the interfaces of the
// program's own, and any way of giving up the time slice, told to a probe at
// each step (see core/probe.hpp). The program runs it through
// run_input_executor; the memory-model check runs it on checked atomics.
template <class EventQueue, class Flag, class Yield, class Probe = NoProbe>
[[nodiscard]] std::int32_t input_executor_loop(EventQueue& input_ring, const Flag& decision_done,
                                               Yield yield_now) {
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
    Probe::template at<Moment::EventPopping>();
    if (!input_ring.try_pop(ev)) {
      yield_now();
      continue;
    }
    Probe::template at<Moment::EventPopped>(ev);
    ++executed;
    log_info("input", "[{}] → KMBox (payload='{}')", static_cast<std::int32_t>(ev.kind),
             payload_text(ev));
    Probe::template at<Moment::EventWritten>(ev);
  }
  return executed;
}

// Builds the rings, the flags and the two stage threads, runs the executor on
// the calling thread, logs the summary, then joins decision_thread and
// memory_thread before anything they use is destroyed.
void run_pipeline();

// The executor for a probe: with NoProbe the program's own run_input_executor,
// compiled once in its own file, so that the program runs the very machine code
// that file holds.
template <class Probe>
[[nodiscard]] std::int32_t input_executor(InputRing& input_ring,
                                          const std::atomic<bool>& decision_done) {
  if constexpr (std::is_same_v<Probe, NoProbe>) {
    return run_input_executor(input_ring, decision_done);
  } else {
    return input_executor_loop<InputRing, std::atomic<bool>, decltype(&std::this_thread::yield),
                               Probe>(input_ring, decision_done, &std::this_thread::yield);
  }
}

// run_pipeline with every stage told to `Probe` at each step: the program's own
// driver, for the tools that time or record a run. Returns the events executed.
template <class Probe>
std::int32_t run_pipeline_with() {
  // Declared in this order so that they are destroyed in the reverse one: the
  // threads are joined (decision_thread first) before the flags and the rings,
  // and perception_ring, which still owns the run's snapshots, goes last.
  PerceptionRing perception_ring;
  InputRing input_ring;
  std::atomic<bool> producer_done{false};
  std::atomic<bool> decision_done{false};

  const std::jthread memory_thread{
      [&perception_ring, &producer_done] { memory_stage<Probe>(perception_ring, producer_done); }};
  const std::jthread decision_thread{
      [&perception_ring, &producer_done, &input_ring, &decision_done] {
        decision_stage<Probe>(perception_ring, producer_done, input_ring, decision_done);
      }};

  const std::int32_t executed = input_executor<Probe>(input_ring, decision_done);
  log_info(kAppTag, "pipeline demo hoàn tất: {} input events đã thực thi. OK ✔", executed);
  return executed;
}

}  // namespace norvane
