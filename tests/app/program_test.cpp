// Runs the built program as a user would and checks everything it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
  std::vector<std::string> lines;
  std::string err;
  int status = -1;
  std::chrono::steady_clock::duration took{};
};

// Runs `script` with bash, the program's path in $0. Standard error goes to a
// file, standard output is read back.
ProgramRun run_program(const std::string& script) {
  const std::string err_file = ::testing::TempDir() + "norvane_stderr.txt";
  std::string quoted;
  for (const char c : script) {
    quoted += c == '\'' ? std::string{"'\\''"} : std::string{c};
  }
  const std::string command =
      "bash -c '" + quoted + "' '" + std::string{NORVANE_PROGRAM} + "' 2>'" + err_file + "'";
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    return run;
  }
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
    out.append(buf, n);
  }
  const int raw = ::pclose(pipe);
  run.took = std::chrono::steady_clock::now() - start;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream lines{out};
  for (std::string line; std::getline(lines, line);) {
    run.lines.push_back(line);
  }
  std::ifstream err{err_file};
  run.err.assign(std::istreambuf_iterator<char>{err}, {});
  return run;
}

int millis_of_day(const std::string& line) {
  const int h = std::stoi(line.substr(1, 2));
  const int m = std::stoi(line.substr(4, 2));
  const int s = std::stoi(line.substr(7, 2));
  const int ms = std::stoi(line.substr(10, 3));
  return (((h * 60 + m) * 60) + s) * 1000 + ms;
}

void expect_complete_run(const ProgramRun& run) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Thirty ticks a 10 ms sleep apart: never shorter than 300 ms.
  EXPECT_GE(run.took, std::chrono::milliseconds(300));
  ASSERT_EQ(run.lines.size(), 32U);

  const std::regex layout{R"(\[(\d\d):(\d\d):(\d\d)\.\d{3}\] \[INFO \] \[(app|input)\] (.*))"};
  std::vector<std::string> bodies;
  int previous = -1;
  for (const std::string& line : run.lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, layout)) << line;
    ASSERT_LT(std::stoi(m[1]), 24);
    ASSERT_LT(std::stoi(m[2]), 60);
    ASSERT_LT(std::stoi(m[3]), 60);
    const int now = millis_of_day(line);
    // Never backwards, but for the turn of a UTC day during the run.
    EXPECT_TRUE(now >= previous || previous - now > 23 * 3600 * 1000) << line;
    previous = now;
    bodies.push_back(m[4].str() + "|" + m[5].str());
  }
  EXPECT_EQ(bodies.front(), "app|Norvane v0.1.0 — pipeline demo (fake memory, fake input)");
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(bodies[static_cast<std::size_t>(i) + 1],
              "input|[2] → KMBox (payload='km.key(" + std::to_string(51 + (i % 3)) + ",1)')");
  }
  EXPECT_EQ(bodies.back(), "app|pipeline demo hoàn tất: 30 input events đã thực thi. OK ✔");
}

TEST(ProgramTest, CompleteRun) { expect_complete_run(run_program(R"("$0")")); }

TEST(ProgramTest, ArgumentsAreIgnored) {
  expect_complete_run(run_program(R"("$0" --help -v 'a b' 42)"));
}

// Output that cannot be written ends the run with a word on standard error and a
// status that is not 0, never as a silent success.
TEST(ProgramTest, UnwritableOutputIsAFailure) {
  struct Row {
    std::string_view name;
    std::string_view script;
    int status;
    std::string_view err;
    bool needs_dev_full = false;
  };
  const Row rows[] = {
      {"a full device", R"("$0" >/dev/full)", 1,
       "norvane: cannot write standard output: No space left on device\n", true},
      {"standard output closed", R"("$0" >&-)", 1,
       "norvane: cannot write standard output: Bad file descriptor\n"},
      // A reader that has gone: with SIGPIPE ignored the final write fails and
      // says so; with SIGPIPE at its default the signal ends the process.
      {"reader gone, SIGPIPE ignored", R"(trap '' PIPE; "$0" | true; exit ${PIPESTATUS[0]})", 1,
       "norvane: cannot write standard output: Broken pipe\n"},
      {"reader gone, SIGPIPE default", R"("$0" | true; exit ${PIPESTATUS[0]})", 128 + SIGPIPE, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_dev_full && !std::filesystem::exists("/dev/full")) {
      std::cout << "skipped '" << row.name << "': this system has no /dev/full\n";
      continue;
    }
    const ProgramRun run = run_program(std::string{row.script});
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.err);
    EXPECT_TRUE(run.lines.empty());
  }
}

}  // namespace
