// One recorded run of the program's own pipeline: every tick with every step,
// on the three threads, in causal order, written as a trace that parses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "trace/trace.hpp"

namespace norvane::trace {
namespace {

using harness::Step;
using harness::StepInfo;

std::size_t index(Step s) { return static_cast<std::size_t>(s); }

TEST(TraceTest, OneRunHasEveryStepOfEveryTickInCausalOrder) {
  const Trace trace = record_run();
  ASSERT_EQ(trace.executed, kTickCount);
  const TickTrace& first = trace.ticks.front();
  const std::set<std::thread::id> threads = {first[index(Step::Made)].thread,
                                             first[index(Step::PopSnapshot)].thread,
                                             first[index(Step::PopEvent)].thread};
  EXPECT_EQ(threads.size(), 3U);
  EXPECT_EQ(first[index(Step::PopEvent)].thread, std::this_thread::get_id());

  for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
    SCOPED_TRACE(std::format("tick {}", k));
    const TickTrace& tick = trace.ticks[k];
    for (const StepInfo& step : kSteps) {
      const std::size_t s = index(step.step);
      SCOPED_TRACE(step.name);
      EXPECT_GE(tick[s].start, trace.started);
      EXPECT_LE(tick[s].start, tick[s].end);
    }
    // On each thread, its steps follow one another.
    EXPECT_EQ(tick[index(Step::Made)].end, tick[index(Step::PushSnapshot)].start);
    EXPECT_EQ(tick[index(Step::PopSnapshot)].end, tick[index(Step::DecideAndEncode)].start);
    EXPECT_EQ(tick[index(Step::DecideAndEncode)].end, tick[index(Step::PushEvent)].start);
    EXPECT_EQ(tick[index(Step::PopEvent)].end, tick[index(Step::WriteLine)].start);
    // Across threads: a pop ends only once the push that handed the element
    // over had begun. The push's end is taken after its release store, which
    // may come after the pop; its start is taken before the store.
    EXPECT_GE(tick[index(Step::PopSnapshot)].end, tick[index(Step::PushSnapshot)].start);
    EXPECT_GE(tick[index(Step::PopEvent)].end, tick[index(Step::PushEvent)].start);
    // And the ticks go through each ring in order.
    if (k > 0) {
      const TickTrace& before = trace.ticks[k - 1];
      EXPECT_GT(tick[index(Step::Made)].start, before[index(Step::PushSnapshot)].end);
      EXPECT_GE(tick[index(Step::PopSnapshot)].start, before[index(Step::PushEvent)].end);
      EXPECT_GE(tick[index(Step::PopEvent)].start, before[index(Step::WriteLine)].end);
    }
  }

  const std::filesystem::path dir = ::testing::TempDir() + "norvane_trace_test";
  std::filesystem::create_directories(dir);
  write_trace(dir, trace);
  std::ifstream in{dir / "trace.json"};
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  int complete = 0;
  std::set<int> tracks;
  for (const nlohmann::json& e : doc.at("traceEvents")) {
    // The fields a trace viewer needs of a complete event.
    if (e.at("ph") == "X") {
      ++complete;
      tracks.insert(e.at("tid").get<int>());
      EXPECT_TRUE(e.at("name").is_string());
      EXPECT_TRUE(e.at("pid").is_number_integer());
      EXPECT_GE(e.at("ts").get<double>(), 0.0);
      EXPECT_GE(e.at("dur").get<double>(), 0.0);
      EXPECT_LT(e.at("args").at("tick").get<int>(), kTickCount);
    }
  }
  EXPECT_EQ(complete, kTickCount * static_cast<int>(kSteps.size()));
  EXPECT_EQ(tracks, (std::set<int>{1, 2, 3}));
}

}  // namespace
}  // namespace norvane::trace
