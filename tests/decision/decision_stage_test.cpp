#include "decision/decision_stage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/scope_exit.hpp"
#include "support/wait.hpp"

namespace norvane {
namespace {

using Clock = std::chrono::steady_clock;

// The stage's shared objects, as the driver owns them.
struct Rings {
  std::unique_ptr<PerceptionRing> perception = std::make_unique<PerceptionRing>();
  std::unique_ptr<InputRing> input = std::make_unique<InputRing>();
  std::atomic<bool> producer_done{false};
  std::atomic<bool> decision_done{false};

  void run() { run_decision_stage(*perception, producer_done, *input, decision_done); }

  // What a stage waits for, given on a test's way out: the producer's flag, and
  // room in the input ring until the stage has raised its own flag.
  void let_stage_finish() {
    producer_done.store(true, std::memory_order_release);
    InputEvent ev;
    while (!decision_done.load(std::memory_order_acquire)) {
      if (!input->try_pop(ev)) {
        std::this_thread::yield();
      }
    }
  }
};

std::string skill_text(int n) { return "km.key(" + std::to_string(51 + (n % 3)) + ",1)"; }

TEST(DecisionStageTest, EverySnapshotBecomesOneEventInOrder) {
  Rings r;
  for (std::int32_t i = 0; i < 30; ++i) {
    ASSERT_TRUE(r.perception->try_push(make_fake_state(i)));
  }
  r.producer_done.store(true, std::memory_order_release);
  // On a thread of its own, so that a stage that never ends fails this test by
  // name once the wait below gives up. The thread is still joined on the way
  // out, so such a test then blocks until the run's time limit ends it.
  std::jthread stage{[&] { r.run(); }};
  ASSERT_TRUE(test::eventually([&] { return r.decision_done.load(std::memory_order_acquire); }));
  stage.join();
  EXPECT_EQ(r.perception->size(), 0U);
  ASSERT_EQ(r.input->size(), 30U);
  for (int n = 0; n < 30; ++n) {
    InputEvent ev;
    ASSERT_TRUE(r.input->try_pop(ev));
    EXPECT_EQ(ev.kind, 2);
    EXPECT_EQ(payload_text(ev), skill_text(n)) << n;
  }
}

TEST(DecisionStageTest, FlagAlreadyUpAndRingEmptyEndsAtOnce) {
  Rings r;
  r.producer_done.store(true, std::memory_order_release);
  std::jthread stage{[&] { r.run(); }};
  ASSERT_TRUE(test::eventually([&] { return r.decision_done.load(std::memory_order_acquire); }));
  EXPECT_EQ(r.input->size(), 0U);
}

TEST(DecisionStageTest, FullInputRingHoldsThePendingSnapshot) {
  Rings r;
  InputEvent filler{};
  filler.kind = 9;
  for (std::size_t k = 0; k < kInputRingCapacity; ++k) {
    ASSERT_TRUE(r.input->try_push(filler));
  }
  ASSERT_TRUE(r.perception->try_push(make_fake_state(0)));
  ASSERT_TRUE(r.perception->try_push(make_fake_state(1)));
  const auto start = Clock::now();
  std::jthread stage{[&] { r.run(); }};
  const test::ScopeExit let_stage_finish{[&] { r.let_stage_finish(); }};

  // The stage takes tick 0 and then waits on the full ring, taking nothing more.
  ASSERT_TRUE(test::eventually([&] { return r.perception->size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r.perception->size(), 1U);

  // Make room for one event; then let the producer side finish.
  InputEvent ev;
  ASSERT_TRUE(r.input->try_pop(ev));
  r.producer_done.store(true, std::memory_order_release);

  std::size_t fillers = 1;
  int events = 0;
  while (events < 2) {
    if (!r.input->try_pop(ev)) {
      std::this_thread::yield();
      continue;
    }
    if (ev.kind == 9) {
      ++fillers;
      continue;
    }
    // Decided once each: tick 0 keeps slot 1, tick 1 gets slot 2.
    EXPECT_EQ(payload_text(ev), skill_text(events));
    if (events == 0) {
      // Encoded at the attempt that got in, long after the first attempt.
      EXPECT_GE(ev.deadline - start, std::chrono::milliseconds(120 + 25));
    }
    ++events;
  }
  stage.join();
  EXPECT_EQ(fillers, kInputRingCapacity);
  EXPECT_TRUE(r.decision_done.load(std::memory_order_acquire));
  EXPECT_EQ(r.input->size(), 0U);
}

TEST(DecisionStageTest, DoneIsRaisedOnlyAfterEverythingIsThrough) {
  // Many short runs against a live producer, so the flag lands at many points
  // of the stage's loop. Whenever the flag is seen, nothing may be left upstream
  // and every event must already be in the input ring.
  constexpr int kRounds = 50;
  constexpr std::int32_t kTicks = 20;
  for (int round = 0; round < kRounds; ++round) {
    Rings r;
    std::jthread producer{[&] {
      for (std::int32_t i = 0; i < kTicks; ++i) {
        while (!r.perception->try_push(make_fake_state(i))) {
          std::this_thread::yield();
        }
        if (i % (1 + (round % 5)) == 0) {
          std::this_thread::yield();
        }
      }
      r.producer_done.store(true, std::memory_order_release);
    }};
    std::jthread stage{[&] { r.run(); }};
    const test::ScopeExit let_stage_finish{[&] { r.let_stage_finish(); }};

    int popped = 0;
    for (;;) {
      if (r.decision_done.load(std::memory_order_acquire)) {
        ASSERT_EQ(r.perception->size(), 0U);
        ASSERT_EQ(static_cast<std::uint64_t>(popped) + r.input->size(),
                  static_cast<std::uint64_t>(kTicks));
        break;
      }
      // Three threads share the machine's CPUs here: give way, as the stages do.
      InputEvent ev;
      if (!r.input->try_pop(ev)) {
        std::this_thread::yield();
        continue;
      }
      ASSERT_EQ(payload_text(ev), skill_text(popped));
      ++popped;
    }
  }
}

}  // namespace
}  // namespace norvane
