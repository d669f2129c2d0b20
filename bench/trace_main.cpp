// Records one run of the program's own pipeline, step by step:
//
//   norvane_trace DIR
//
// writes DIR/trace.json, which a trace viewer opens (one track per thread),
// and DIR/timeline.dat for bench/timeline.gp. The program's lines go to
// /dev/null; the run is otherwise the program's, stages, rings and timing alike.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <print>
#include <span>

#include "bench/trace.hpp"

int main(int argc, char** argv) {
  const std::span args{argv, static_cast<std::size_t>(argc)};
  try {
    if (args.size() != 2) {
      std::println(stderr, "usage: norvane_trace DIR");
      return 2;
    }
    const std::filesystem::path dir = args[1];
    std::filesystem::create_directories(dir);
    const norvane::bench::Trace trace = norvane::bench::record_run();
    norvane::bench::write_trace(dir, trace);
    std::println(stderr, "norvane_trace: {} ticks recorded into {}", trace.executed,
                 (dir / "trace.json").string());
    return 0;
  } catch (const std::exception& e) {
    std::fputs("norvane_trace: ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
