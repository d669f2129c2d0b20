#pragma once

// One run of the program's own pipeline recorded step by step: every step of
// every tick with the thread it ran on, kept in memory reserved before the run
// and written after it, so that recording changes the run by no more than the
// probe's clock reads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "harness/clock.hpp"
#include "harness/steps.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::trace {

using harness::Clock;
using harness::kSteps;

struct Span {
  Clock::time_point start;
  Clock::time_point end;
  std::thread::id thread;
  std::uint32_t full_tries = 0;  // pushes only: tries that found the ring full
};

// A tick's steps, by Step.
using TickTrace = std::array<Span, kSteps.size()>;

struct Trace {
  Clock::time_point started;  // just before the driver began
  std::array<TickTrace, kTickCount> ticks{};
  std::int32_t executed = 0;  // as the driver returned it
};

// Runs the program's own pipeline once with the recording probe, its standard
// output sent to /dev/null, and returns what it recorded.
[[nodiscard]] Trace record_run();

// DIR/trace.json in the Trace Event format (one track per thread, one complete
// event per step, microseconds from the run's start, the tick in each event's
// arguments), and DIR/timeline.dat for trace/timeline.gp: a block per
// step titled with the step and its thread, a line per tick with its number,
// its track and the step's start and end, in microseconds from the start of
// the tick's first step. Throws when a file cannot be written whole.
void write_trace(const std::filesystem::path& dir, const Trace& trace);

}  // namespace norvane::trace
