/*
 * Checks the logger at two levels. The first tests call level_name and write_log_line directly
 * with a fixed time, so the exact bytes of a line can be compared. The later ones go through the
 * log calls that take a format string, and read what reached standard output through the capture
 * fixture. Those depend on the minimum level being Info, and read the capture only after the last
 * log call has returned.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <format>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capture.hpp"

namespace norvane {
namespace {

using namespace std::chrono_literals;

// 10:15:59 UTC on some day, plus the given fraction of a second.
std::chrono::sys_time<std::chrono::nanoseconds> at_101559(std::chrono::nanoseconds fraction) {
  return std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + 10h + 15min + 59s + fraction;
}

// What write_log_line puts on a stream, read back.
std::string line_for(std::chrono::sys_time<std::chrono::nanoseconds> now, LogLevel level,
                     std::string_view tag, std::string_view body) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  write_log_line(f, now, level, tag, body);
  // A stream open for both writing and reading must be repositioned between the two; this also
  // moves back to the first byte written.
  std::rewind(f);
  std::string out;
  // c stays an int so that EOF remains distinct from every byte value, which matters for the
  // non-ASCII bodies.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
    out.push_back(static_cast<char>(c));
  }
  std::fclose(f);
  return out;
}

TEST(LogTest, LevelNamesAreFiveCharacters) {
  struct Row {
    LogLevel level;
    std::string_view name;
  };
  // The values 5 and -1 name no level. They get five question marks, so the column keeps its width
  // even for a bad cast.
  const Row rows[] = {
      {LogLevel::Trace, "TRACE"},
      {LogLevel::Debug, "DEBUG"},
      {LogLevel::Info, "INFO "},
      {LogLevel::Warn, "WARN "},
      {LogLevel::Error, "ERROR"},
      {static_cast<LogLevel>(5), "?????"},
      {static_cast<LogLevel>(-1), "?????"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(level_name(row.level), row.name);
  }
}

TEST(LogTest, LineLayout) {
  const auto now = at_101559(123ms);
  struct Row {
    LogLevel level;
    std::string_view tag;
    std::string_view body;
    std::string_view line;
  };
  const Row rows[] = {
      {LogLevel::Info, "app", "hello", "[10:15:59.123] [INFO ] [app] hello\n"},
      {LogLevel::Warn, "input", "w", "[10:15:59.123] [WARN ] [input] w\n"},
      {LogLevel::Error, "x", "e", "[10:15:59.123] [ERROR] [x] e\n"},
      {static_cast<LogLevel>(9), "app", "odd", "[10:15:59.123] [?????] [app] odd\n"},
      // Tags are not padded; an empty one is an empty pair of brackets.
      {LogLevel::Info, "", "no tag", "[10:15:59.123] [INFO ] [] no tag\n"},
      // An empty message leaves the blank after the tag, then the line feed.
      {LogLevel::Info, "app", "", "[10:15:59.123] [INFO ] [app] \n"},
      // Only the line format is interpreted: braces and percent signs pass through.
      {LogLevel::Info, "{tag}%s", "{}{0}%d%%", "[10:15:59.123] [INFO ] [{tag}%s] {}{0}%d%%\n"},
      {LogLevel::Info, "app", "one\ntwo", "[10:15:59.123] [INFO ] [app] one\ntwo\n"},
      {LogLevel::Info, "app", "hoàn tất ✔ → —", "[10:15:59.123] [INFO ] [app] hoàn tất ✔ → —\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(line_for(now, row.level, row.tag, row.body), row.line);
  }
}

// At 999.6 ms, rounding would give 1000 ms and carry the time to 10:16:00.000; flooring keeps
// 10:15:59.999. Likewise 999 us stays at .000.
TEST(LogTest, MillisecondsAreFlooredNeverRounded) {
  struct Row {
    std::chrono::sys_time<std::chrono::nanoseconds> now;
    std::string_view time;
  };
  const Row rows[] = {
      {at_101559(999'600us), "10:15:59.999"}, {at_101559(999'999'999ns), "10:15:59.999"},
      {at_101559(0ns), "10:15:59.000"},       {at_101559(1ms), "10:15:59.001"},
      {at_101559(999us), "10:15:59.000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(line_for(row.now, LogLevel::Info, "t", "b"),
              std::format("[{}] [INFO ] [t] b\n", row.time));
  }
}

class LogCaptureTest : public ::testing::Test {
 protected:
  std::string captured() { return capture_.take(); }

 private:
  test::CapturedStdout capture_;  // ends on every way out of the test
};

// Matches one whole line as the logger prints it.
const std::regex kLine{R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[[A-Z? ]{5}\] \[[^\]]*\] .*)"};

// Arguments are evaluated before the call can filter, so the three dropped calls raise the counter
// to 3 and the first printed line shows 4.
TEST_F(LogCaptureTest, FiltersBelowInfoButStillEvaluatesArguments) {
  ASSERT_EQ(min_level.load(std::memory_order_relaxed), LogLevel::Info);
  int evaluated = 0;
  log_debug("decision", "tick {}", ++evaluated);
  log_trace("decision", "tick {}", ++evaluated);
  // -1 compares below Info and is dropped, while 7 further down compares above it and is printed
  // with question marks.
  log_message(static_cast<LogLevel>(-1), "neg", "never {}", ++evaluated);
  log_info("app", "shown {}", ++evaluated);
  log_message(static_cast<LogLevel>(7), "odd", "level {}", 7);
  const std::string out = captured();
  EXPECT_EQ(evaluated, 4);
  std::istringstream lines{out};
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  EXPECT_TRUE(line.ends_with("] [INFO ] [app] shown 4")) << line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(line.ends_with("] [?????] [odd] level 7")) << line;
  // A third read must fail, which proves that none of the filtered calls printed a line.
  EXPECT_FALSE(std::getline(lines, line)) << "unexpected line: " << line;
}

// The first argument is itself "{}"; inserted text is not scanned again, so it does not consume
// the second argument.
TEST_F(LogCaptureTest, ArgumentsWithBracesPrintUnchanged) {
  log_info("app", "{} and {}", "{}", "%s%%{0}");
  EXPECT_TRUE(captured().ends_with("] [INFO ] [app] {} and %s%%{0}\n"));
}

TEST_F(LogCaptureTest, ConcurrentCallersPrintWholeLines) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 500;
  {
    // The vector's destructor joins the threads at the end of this block, so all output is written
    // before it is captured.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLinesEach; ++i) {
          // The filler letter depends on the thread: t=2 writes forty c's, so text mixed in from
          // another thread breaks the pattern or the letter check.
          log_info("thread", "t={} i={} {}", t, i, std::string(40, static_cast<char>('a' + t)));
        }
      });
    }
  }
  std::istringstream lines{captured()};
  // next[t] is the i expected on thread t's next line; a lost, repeated or reordered line makes
  // the two differ.
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, kLine)) << line;
    const std::regex body{R"(.*\[thread\] t=(\d) i=(\d+) ([a-z]{40}))"};
    // The matches point into line, so they are valid only until the next getline changes it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, body)) << line;
    const int t = std::stoi(m[1]);
    // Each thread's lines arrive whole and in its own order.
    EXPECT_EQ(std::stoi(m[2]), next[static_cast<std::size_t>(t)]++);
    EXPECT_EQ(m[3].str(), std::string(40, static_cast<char>('a' + t)));
  }
  // Lines missing from the end of a thread's run leave no gap in the sequence, so only this total
  // of 2000 reveals them.
  EXPECT_EQ(count, kThreads * kLinesEach);
}

}  // namespace
}  // namespace norvane
