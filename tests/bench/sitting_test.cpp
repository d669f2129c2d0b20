// Which sitting a run joins: that of the default run it follows closely on the
// same machine and CPUs, else one of its own.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/sitting.hpp"

namespace norvane::bench {
namespace {

using nlohmann::json;

// The expected instant is built from calendar parts, so text and parser are each checked against a
// value neither of them produced.
TEST(SittingTest, UtcTextReadsBackAndNothingElseDoes) {
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{21} +
                 std::chrono::minutes{17} + std::chrono::seconds{7};
  // The 900 ms are dropped, not rounded up: 21:17:07.9 still prints as 07Z.
  EXPECT_EQ(utc_text(t + std::chrono::milliseconds{900}), "2026-12-18T21:17:07Z");
  EXPECT_EQ(parse_utc("2026-12-18T21:17:07Z"), t);
  // Each text breaks one thing: nothing at all, a space for the T, no Z, a day February lacks,
  // hour 24, a letter among the digits.
  for (const std::string_view bad :
       {"", "2026-12-18 21:17:07Z", "2026-12-18T21:17:07", "2026-02-30T21:17:07Z",
        "2026-12-18T24:00:00Z", "2026-12-18T21:17:0xZ"}) {
    EXPECT_EQ(parse_utc(bad), std::nullopt) << bad;
  }
}

TEST(SittingTest, JoinsTheDefaultRunItFollowsClosely) {
  // Its start, 21:20:00, is the moment the ages in the rows below are counted to.
  const bench::Run follower{.mode = "variants",
                            .cpus = {.producer = 0, .consumer = 1},
                            .machine = "a processor, 2 CPUs",
                            .time = "2026-12-18T21:20:00Z"};
  const json last = {{"format", kRunFormat},
                     {"mode", "default"},
                     {"machine", "a processor, 2 CPUs"},
                     {"cpus", {{"producer", 0}, {"consumer", 1}, {"shared", false}}},
                     {"time", "2026-12-18T21:18:30Z"},
                     {"ended", "2026-12-18T21:19:40Z"},
                     {"sitting", "2026-12-18T21:18:30Z"}};
  struct Case {
    std::string_view name;
    // Left empty, the run is written unchanged, unless `value` is a string.
    std::string_view field;  // of the default run's file, changed to `value`
    json value;
    bool joins;
  };
  // The limit is inclusive: an end at 21:15:00 is 300 s old and joins, 21:14:59 is 301 s old and
  // does not. An end at 21:20:01 lies a second after the follower's start.
  const Case cases[] = {
      {"20 s after it ended", "", nullptr, true},
      {"5 minutes after", "ended", "2026-12-18T21:15:00Z", true},
      {"a second more", "ended", "2026-12-18T21:14:59Z", false},
      {"it ended after this began", "ended", "2026-12-18T21:20:01Z", false},
      {"it records no end", "ended", nullptr, false},
      {"another machine", "machine", "another processor, 2 CPUs", false},
      {"other CPUs", "cpus", {{"producer", 1}, {"consumer", 0}}, false},
      {"not a default run", "mode", "variants", false},
      {"not a run at all", "", "[1, 2", false},
      {"no file", "", nullptr, false},
  };
  const std::filesystem::path dir = ::testing::TempDir() + "norvane_sitting_test";
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "results.json";
    // All rows share this path; without the removal, "no file" would read what the row before it
    // wrote.
    std::filesystem::remove(file);
    if (c.name != "no file") {
      json doc = last;
      if (c.field.empty() && c.value.is_string()) {
        // Written raw, since dump() would quote the text into valid JSON; "[1, 2" must stay
        // unparsable.
        std::ofstream{file} << c.value.get<std::string>();
      } else {
        if (!c.field.empty()) {
          doc[std::string{c.field}] = c.value;
        }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // sitting_after reads it.
        std::ofstream{file} << doc.dump();
      }
    }
    const Sitting sitting = sitting_after(file, follower);
    // A run that joins none takes its own start time as the id.
    EXPECT_EQ(sitting.id, c.joins ? "2026-12-18T21:18:30Z" : follower.time) << sitting.why;
  }
}

}  // namespace
}  // namespace norvane::bench
