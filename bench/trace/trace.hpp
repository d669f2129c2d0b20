#pragma once

// One run of the program's own pipeline recorded step by step: every step of
// every tick with the thread it ran on, kept in memory reserved before the run
// and written after it, so that recording changes the run by no more than the
// probe's clock reads.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <thread>

#include "bench/stats.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::bench {

// The steps of one tick, in the order they happen, and the thread each runs
// on: the one list the recorder, the trace, the timeline and the trace's test
// take the steps and the threads from. The threads in the order they first
// appear are the trace's tracks.
enum class Step : std::uint8_t {
  Made,             // the snapshot built
  PushSnapshot,     // into perception_ring
  PopSnapshot,      // out of perception_ring
  DecideAndEncode,  //
  PushEvent,        // into input_ring
  PopEvent,         // out of input_ring
  WriteLine,        // the device line logged
};
struct StepInfo {
  Step step;
  std::string_view name;
  std::string_view thread;
};
inline constexpr std::array<StepInfo, 7> kSteps = {{
    {.step = Step::Made, .name = "make snapshot", .thread = "memory_thread"},
    {.step = Step::PushSnapshot, .name = "push into perception_ring", .thread = "memory_thread"},
    {.step = Step::PopSnapshot, .name = "pop from perception_ring", .thread = "decision_thread"},
    {.step = Step::DecideAndEncode, .name = "decide and encode", .thread = "decision_thread"},
    {.step = Step::PushEvent, .name = "push into input_ring", .thread = "decision_thread"},
    {.step = Step::PopEvent,
     .name = "pop from input_ring",
     .thread = "main thread (input executor)"},
    {.step = Step::WriteLine,
     .name = "write device line",
     .thread = "main thread (input executor)"},
}};
static_assert([] {
  for (std::size_t s = 0; s < kSteps.size(); ++s) {
    if (static_cast<std::size_t>(kSteps[s].step) != s) {
      return false;
    }
  }
  return true;
}());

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
// arguments), and DIR/timeline.dat for bench/trace/timeline.gp: a block per
// step titled with the step and its thread, a line per tick with its number,
// its track and the step's start and end, in microseconds from the start of
// the tick's first step. Throws when a file cannot be written whole.
void write_trace(const std::filesystem::path& dir, const Trace& trace);

}  // namespace norvane::bench
