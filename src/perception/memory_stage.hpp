#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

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

}  // namespace norvane
