#pragma once

// The entry point of the tools in harness's care, the benchmark and the trace:
// each is a function of its arguments that returns the exit status, and what it
// throws ends the tool with one line on standard error, the tool's name and the
// reason, and status 1.

#include <cstddef>
#include <cstdio>
#include <exception>
#include <span>

namespace norvane::harness {

// For main(argc, argv): runs `run` on the arguments after the tool's own name.
template <class Run>
int run_tool(const char* name, int argc, char** argv, Run run) {
  try {
    return run(std::span<char*>{argv + 1, static_cast<std::size_t>(argc - 1)});
  } catch (const std::exception& e) {
    // Plain C output: nothing here may throw again. What the tool printed
    // before goes first.
    std::fflush(stdout);
    std::fputs(name, stderr);
    std::fputs(": ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}

}  // namespace norvane::harness
