#include "perception/memory_stage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/scope_exit.hpp"
#include "support/wait.hpp"

namespace norvane {
namespace {

using Clock = std::chrono::steady_clock;

std::int32_t tick_of(const GameState& gs) {
  return static_cast<std::int32_t>((10000 - static_cast<std::int64_t>(gs.hp)) / 150);
}

TEST(MemoryStageTest, PushesEveryTickInOrderThenRaisesTheFlag) {
  const auto ring = std::make_unique<PerceptionRing>();
  std::atomic<bool> producer_done{false};
  const auto start = Clock::now();
  // On a thread of its own, so that a stage that never ends fails this test by
  // name once the wait below gives up. The thread is still joined on the way
  // out, so such a test then blocks until the run's time limit ends it.
  std::jthread stage{[&] { run_memory_stage(*ring, producer_done); }};
  ASSERT_TRUE(test::eventually([&] { return producer_done.load(std::memory_order_acquire); }));
  stage.join();
  // Thirty sleeps of 10 ms: a run can be slower, never faster.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));

  ASSERT_EQ(ring->size(), 30U);
  Clock::time_point previous{};
  for (std::int32_t i = 0; i < 30; ++i) {
    SnapshotPtr gs;
    ASSERT_TRUE(ring->try_pop(gs));
    EXPECT_EQ(tick_of(*gs), i);
    EXPECT_GE(gs->ts, previous);
    // Ticks are a sleep apart.
    if (i > 0) {
      EXPECT_GE(gs->ts - previous, std::chrono::milliseconds(10));
    }
    previous = gs->ts;
  }
}

TEST(MemoryStageTest, FullRingIsRetriedWithFreshSnapshots) {
  const auto ring = std::make_unique<PerceptionRing>();
  // Filler that no tick can be mistaken for: hp_max stays at its default 1.
  const auto filler = std::make_shared<const GameState>();
  for (std::size_t k = 0; k < kPerceptionRingCapacity; ++k) {
    ASSERT_TRUE(ring->try_push(filler));
  }
  std::atomic<bool> producer_done{false};
  const auto start = Clock::now();
  std::jthread stage{[&] { run_memory_stage(*ring, producer_done); }};
  // On every way out, drain the ring until the stage has pushed its last tick,
  // so that it ends and its thread can be joined.
  const test::ScopeExit let_stage_finish{[&] {
    SnapshotPtr gs;
    while (!producer_done.load(std::memory_order_acquire)) {
      if (!ring->try_pop(gs)) {
        std::this_thread::yield();
      }
    }
  }};

  // The stage spins on the full ring; nothing gets in and the flag stays down.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ring->size(), kPerceptionRingCapacity);
  EXPECT_FALSE(producer_done.load(std::memory_order_acquire));

  // Now drain it slowly from this thread, the ring's consumer.
  std::int32_t next_tick = 0;
  std::size_t fillers = 0;
  while (next_tick < 30 || fillers < kPerceptionRingCapacity) {
    // Whenever the flag is up, every tick is already in the ring or out of it.
    // The ring may still hold fillers too, if this thread fell behind; only this
    // thread pops, and nothing is pushed after the flag, so the count is exact.
    if (producer_done.load(std::memory_order_acquire)) {
      const std::uint64_t fillers_left = kPerceptionRingCapacity - fillers;
      EXPECT_EQ(static_cast<std::uint64_t>(next_tick) + ring->size(), 30U + fillers_left);
    }
    SnapshotPtr gs;
    if (!ring->try_pop(gs)) {
      std::this_thread::yield();
      continue;
    }
    if (gs == filler) {
      ++fillers;
      continue;
    }
    ASSERT_EQ(tick_of(*gs), next_tick);
    if (next_tick == 0) {
      // Built at the attempt that got in, not at the first attempt, which was
      // made while the ring was still full.
      EXPECT_GE(gs->ts - start, std::chrono::milliseconds(25));
    }
    ++next_tick;
  }
  stage.join();
  EXPECT_TRUE(producer_done.load(std::memory_order_acquire));
  EXPECT_EQ(ring->size(), 0U);
}

}  // namespace
}  // namespace norvane
