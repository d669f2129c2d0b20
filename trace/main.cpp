// The trace: one run of the program's own pipeline recorded step by step.
//
//   norvane_trace [DIR]
//
// Runs the program's driver, stages and rings once with a probe that records
// every step of every tick (trace/trace.hpp), its log lines sent to /dev/null,
// and writes DIR/trace.json, which a trace viewer opens, and DIR/timeline.dat
// for trace/timeline.gp; DIR is build/trace unless given. Says on standard
// error how many ticks it recorded.

#include <cstdio>
#include <filesystem>
#include <print>
#include <span>
#include <string_view>

#include "harness/entry.hpp"
#include "trace/trace.hpp"

namespace norvane::trace {
namespace {

int run(std::span<char*> args) {
  if (args.size() > 1 || (args.size() == 1 && std::string_view{args[0]}.starts_with('-'))) {
    std::println(stderr, "usage: norvane_trace [DIR]");
    return 2;
  }
  const std::filesystem::path dir = args.empty() ? "build/trace" : args[0];
  std::filesystem::create_directories(dir);
  const Trace trace = record_run();
  write_trace(dir, trace);
  std::println(stderr, "norvane_trace: {} ticks recorded into {}", trace.executed,
               (dir / "trace.json").string());
  return 0;
}

}  // namespace
}  // namespace norvane::trace

int main(int argc, char** argv) {
  return norvane::harness::run_tool("norvane_trace", argc, argv, norvane::trace::run);
}
