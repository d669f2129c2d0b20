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
#include "core/spsc_ring.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::bench {

// The steps of one tick, in the order they happen.
enum class Step : std::uint8_t {
  Made,             // memory_thread: the snapshot built
  PushSnapshot,     // memory_thread: into perception_ring
  PopSnapshot,      // decision_thread: out of perception_ring
  DecideAndEncode,  // decision_thread
  PushEvent,        // decision_thread: into input_ring
  PopEvent,         // main thread: out of input_ring
  WriteLine,        // main thread: the device line logged
};
inline constexpr std::size_t kSteps = 7;
[[nodiscard]] std::string_view step_name(Step step);

struct Span {
  Clock::time_point start;
  Clock::time_point end;
  std::thread::id thread;
  std::uint32_t full_tries = 0;  // pushes only: tries that found the ring full
};

// A tick's steps, by Step.
using TickTrace = std::array<Span, kSteps>;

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
// arguments), and DIR/timeline.dat for bench/trace/timeline.gp. Throws when a file
// cannot be written whole.
void write_trace(const std::filesystem::path& dir, const Trace& trace);

}  // namespace norvane::bench
