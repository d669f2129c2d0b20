#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/pipeline.hpp"
#include "support/capture.hpp"

namespace norvane {
namespace {

InputEvent event(std::uint8_t kind, std::string_view text) {
  InputEvent ev{};
  ev.kind = kind;
  std::ranges::copy(text, ev.payload.begin());
  return ev;
}

// The message bodies of the captured lines, without time, level and tag.
std::vector<std::string> bodies(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream lines{out};
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "] [INFO ] [input] ";
    const auto at = line.find(prefix);
    EXPECT_EQ(at, 13U) << line;
    result.push_back(at == std::string::npos ? line : line.substr(at + prefix.size()));
  }
  return result;
}

TEST(InputExecutorTest, DrainsARingFoundWithTheFlagUp) {
  const auto ring = std::make_unique<InputRing>();
  ASSERT_TRUE(ring->try_push(event(2, "km.key(51,1)")));
  ASSERT_TRUE(ring->try_push(event(0, "km.key(16,1)")));
  ASSERT_TRUE(ring->try_push(event(2, "")));  // an empty payload still counts
  ASSERT_TRUE(ring->try_push(event(255, "{}%s")));
  const std::atomic<bool> decision_done{true};

  test::CapturedStdout capture;
  const std::int32_t executed = run_input_executor(*ring, decision_done);
  const std::vector<std::string> got = bodies(capture.take());

  EXPECT_EQ(executed, 4);
  EXPECT_EQ(ring->size(), 0U);
  const std::vector<std::string> want = {
      "[2] → KMBox (payload='km.key(51,1)')",
      "[0] → KMBox (payload='km.key(16,1)')",
      "[2] → KMBox (payload='')",
      "[255] → KMBox (payload='{}%s')",
  };
  EXPECT_EQ(got, want);
}

TEST(InputExecutorTest, NothingPushedReportsZero) {
  const auto ring = std::make_unique<InputRing>();
  const std::atomic<bool> decision_done{true};
  test::CapturedStdout capture;
  EXPECT_EQ(run_input_executor(*ring, decision_done), 0);
  EXPECT_EQ(capture.take(), "");
}

TEST(InputExecutorTest, KeepsPollingUntilTheFlagAndExecutesEverything) {
  // The producer raises the flag right after its last push. This checks that the
  // executor polls until the flag and then drains; it seldom opens the window of
  // a few instructions in which an executor that read the size before the flag
  // would leave an event behind. The memory-model check is what catches that
  // order, on this very loop.
  constexpr int kRounds = 200;
  constexpr int kEvents = 40;
  test::CapturedStdout capture;
  for (int round = 0; round < kRounds; ++round) {
    const auto ring = std::make_unique<InputRing>();
    std::atomic<bool> decision_done{false};
    std::jthread producer{[&] {
      for (int i = 0; i < kEvents; ++i) {
        while (!ring->try_push(event(2, "km.key(51,1)"))) {
          std::this_thread::yield();
        }
      }
      decision_done.store(true, std::memory_order_release);
    }};
    ASSERT_EQ(run_input_executor(*ring, decision_done), kEvents);
    EXPECT_EQ(ring->size(), 0U);
  }
  const std::string out = capture.take();
  EXPECT_EQ(bodies(out).size(), static_cast<std::size_t>(kRounds * kEvents));
}

}  // namespace
}  // namespace norvane
