#pragma once

#include <atomic>
#include <cstdint>

#include "core/log.hpp"
#include "input/input_event.hpp"

namespace norvane {

// The input executor, on the calling thread: the only consumer of `input_ring`.
// Pops and reports events until `decision_done` has been loaded true and, read
// after it, the ring is empty. Returns the number of events executed.
[[nodiscard]] std::int32_t run_input_executor(InputRing& input_ring,
                                              const std::atomic<bool>& decision_done);

// What the executor loop tells about each event besides its line: once it has
// been popped, and once its line has been written. The program's probe does
// nothing; the benchmark times the hop through the ring and the line with one.
struct NoEventProbe {
  void popped(const InputEvent& /*ev*/) const {}
  void executed(const InputEvent& /*ev*/) const {}
};

// The executor's loop over any ring and flag with the interfaces of the
// program's own, and any way of giving up the time slice. The program runs it
// through run_input_executor; the memory-model check runs it on checked atomics.
template <class EventQueue, class Flag, class Yield, class Probe = NoEventProbe>
[[nodiscard]] std::int32_t input_executor_loop(EventQueue& input_ring, const Flag& decision_done,
                                               Yield yield_now, Probe probe = {}) {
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
      yield_now();
      continue;
    }
    probe.popped(ev);
    ++executed;
    log_info("input", "[{}] → KMBox (payload='{}')", static_cast<std::int32_t>(ev.kind),
             payload_text(ev));
    probe.executed(ev);
  }
  return executed;
}

// Builds the rings, the flags and the two stage threads, runs the executor on
// the calling thread, logs the summary, then joins decision_thread and
// memory_thread before anything they use is destroyed.
void run_pipeline();

}  // namespace norvane
