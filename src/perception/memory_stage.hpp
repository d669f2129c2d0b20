#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "core/log.hpp"
#include "core/probe.hpp"
#include "core/spsc_ring.hpp"
#include "perception/game_state.hpp"

namespace norvane {

inline constexpr std::size_t kPerceptionRingCapacity = 256;
using PerceptionRing = SpscRing<SnapshotPtr, kPerceptionRingCapacity>;

inline constexpr std::int32_t kTickCount = 30;
inline constexpr std::chrono::milliseconds kTickInterval{10};

// The body of memory_thread, the only producer of `perception_ring` and the only
// writer of `producer_done`. Pushes the snapshots of ticks 0 to kTickCount - 1 in
// order, each followed by a kTickInterval sleep, then raises `producer_done` with
// release order. A full ring is waited out by yielding and building the tick's
// snapshot again, so what arrives carries the time of the attempt that got in.
void run_memory_stage(PerceptionRing& perception_ring, std::atomic<bool>& producer_done);

// The stage's loop over any ring and flag with the interfaces of the program's
// own, any way of giving up the time slice and of sleeping between ticks, told
// to a probe at each step (see core/probe.hpp), for kTicks ticks. The program
// runs it through run_memory_stage, on its ring and flag, with the platform's
// yield and sleep and kTickCount ticks; the memory-model check runs it on
// checked atomics, with a few ticks and a sleep that only gives way.
template <class SnapshotQueue, class Flag, class Yield, class Sleep, class Probe = NoProbe,
          std::int32_t kTicks = kTickCount>
void memory_stage_loop(SnapshotQueue& perception_ring, Flag& producer_done, Yield yield_now,
                       Sleep sleep_for) {
  log_debug("memory", "fake MemoryReader: 30 ticks @ ~10ms");
  for (std::int32_t i = 0; i < kTicks; ++i) {
    for (;;) {
      Probe::template at<Moment::Making>(i);
      {
        // Goes at the end of each attempt: after a push the slot owns the
        // snapshot, after a failed one it is freed here, before the yield.
        const SnapshotPtr gs = make_fake_state(i);
        Probe::template at<Moment::Made>(i);
        if (perception_ring.try_push(gs)) {
          break;
        }
      }
      Probe::template at<Moment::SnapshotFull>(i);
      yield_now();
    }
    Probe::template at<Moment::SnapshotPushed>(i);
    sleep_for(kTickInterval);
  }
  // After the last push's release store of head, so a consumer that loads this
  // flag true (acquire) also sees every snapshot of the run.
  producer_done.store(true, std::memory_order_release);
  log_debug("memory", "producer done");
}

// The stage for a probe: with NoProbe the program's own run_memory_stage,
// compiled once in its own file.
template <class Probe>
void memory_stage(PerceptionRing& perception_ring, std::atomic<bool>& producer_done) {
  if constexpr (std::is_same_v<Probe, NoProbe>) {
    run_memory_stage(perception_ring, producer_done);
  } else {
    const auto yield_now = [] { std::this_thread::yield(); };
    const auto sleep_for = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    memory_stage_loop<PerceptionRing, std::atomic<bool>, decltype(yield_now), decltype(sleep_for),
                      Probe>(perception_ring, producer_done, yield_now, sleep_for);
  }
}

}  // namespace norvane
