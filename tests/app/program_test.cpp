// Runs the built program as a user would and checks everything it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// Runs `script` with bash, the command that starts the program in "$@": its path,
// after the emulator's words for a build of another architecture, which no
// kernel here runs by itself. Standard error goes to a file of this run's own,
// so that runs of other builds or other tests at the same time keep theirs;
// standard output is read back. A process ended by a signal reports 128 plus
// the signal's number, as the shell does.
ProgramRun run_program(const std::string& script) {
  ProgramRun run;
  std::string err_file = ::testing::TempDir() + "norvane_stderr_XXXXXX";
  const int err_fd = ::mkstemp(err_file.data());
  if (err_fd < 0) {
    ADD_FAILURE() << "cannot create a file in " << ::testing::TempDir();
    return run;
  }
  ::close(err_fd);
  std::string quoted;
  for (const char c : script) {
    quoted += c == '\'' ? std::string{"'\\''"} : std::string{c};
  }
  const std::string command = "bash -c '" + quoted + "' norvane " +
                              std::string{NORVANE_PROGRAM_EMULATOR} + " '" +
                              std::string{NORVANE_PROGRAM} + "' 2>'" + err_file + "'";
  const auto start = std::chrono::steady_clock::now();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start " << command;
    std::filesystem::remove(err_file);
    return run;
  }
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
    out.append(buf, n);
  }
  const int raw = ::pclose(pipe);
  run.took = std::chrono::steady_clock::now() - start;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
  std::istringstream lines{out};
  for (std::string line; std::getline(lines, line);) {
    run.lines.push_back(line);
  }
  {
    std::ifstream err{err_file};
    run.err.assign(std::istreambuf_iterator<char>{err}, {});
  }
  std::filesystem::remove(err_file);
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

TEST(ProgramTest, CompleteRun) { expect_complete_run(run_program(R"("$@")")); }

TEST(ProgramTest, ArgumentsAreIgnored) {
  expect_complete_run(run_program(R"("$@" --help -v 'a b' 42)"));
}

// Output that cannot be written ends the run with a word on standard error and a
// status that is not 0, never as a silent success.
TEST(ProgramTest, UnwritableOutputIsAFailure) {
  // A pipe whose only reader has certainly exited: `true` reads from it, and the
  // shell waits for `true` before the program starts.
  constexpr std::string_view kReaderGone = "exec 3> >(true); wait $!; ";
  struct Row {
    std::string_view name;
    std::string script;
    int status;
    std::string_view err;
    bool needs_dev_full = false;
  };
  const Row rows[] = {
      {"a full device", R"("$@" >/dev/full)", 1,
       "norvane: cannot write standard output: No space left on device\n", true},
      {"standard output closed", R"("$@" >&-)", 1,
       "norvane: cannot write standard output: Bad file descriptor\n"},
      // With nowhere to say why, the status still tells.
      {"standard output and error closed", R"("$@" >&- 2>&-)", 1, ""},
      {"standard output and error on a full device", R"("$@" >/dev/full 2>/dev/full)", 1, "", true},
      // A reader that has gone: with SIGPIPE ignored the final write fails and
      // says so; with SIGPIPE at its default the signal ends the process. Each
      // row sets the disposition itself, whatever this test inherited: a shell
      // cannot reset a signal that was ignored when it started.
      {"reader gone, SIGPIPE ignored",
       std::string{kReaderGone} + R"(env --ignore-signal=PIPE "$@" >&3 3>&-)", 1,
       "norvane: cannot write standard output: Broken pipe\n"},
      {"reader gone, SIGPIPE default",
       std::string{kReaderGone} + R"(env --default-signal=PIPE "$@" >&3 3>&-)", 128 + SIGPIPE, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_dev_full && !std::filesystem::exists("/dev/full")) {
      std::cout << "skipped '" << row.name << "': this system has no /dev/full\n";
      continue;
    }
    const ProgramRun run = run_program(row.script);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err, row.err);
  }
}

}  // namespace
