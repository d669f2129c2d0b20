// Runs the built program as a user would and checks everything it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Run {
  std::vector<std::string> lines;
  std::string err;
  int status = -1;
  std::chrono::steady_clock::duration took{};
};

Run run_program(const std::string& args) {
  const std::string err_file = ::testing::TempDir() + "norvane_stderr.txt";
  const std::string command =
      "'" + std::string{NORVANE_PROGRAM} + "' " + args + " 2>'" + err_file + "'";
  Run run;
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

void expect_complete_run(const Run& run) {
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

TEST(ProgramTest, CompleteRun) { expect_complete_run(run_program("")); }

TEST(ProgramTest, ArgumentsAreIgnored) { expect_complete_run(run_program("--help -v 'a b' 42")); }

}  // namespace
