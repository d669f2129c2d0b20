#pragma once

// The steps of a tick as the stages' probe (core/probe.hpp) bounds them, for
// the tools that take the program's run apart: the trace records every step,
// and the benchmark's pipeline section times the hop through input_ring from
// the step before the executor's pop. The stages know moments alone; which
// moments begin and end which step is the tools' reading of them, and lives
// here, outside the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/probe.hpp"

namespace norvane::harness {

// The steps of one tick, in the order they happen, the thread each runs on and
// the moments of the stages' probe (core/probe.hpp) that bound it: the one
// list the recorder, the trace, the timeline, the trace's test and the
// pipeline's timing probe take the steps and the threads from. A new stage
// adds its steps here, after those of the stage it follows. The threads in the
// order they first appear are the trace's tracks; each thread's steps follow
// one another, the first beginning at a moment of its own, each other at the
// moment the one before it ends.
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
  Moment from;  // the moment it begins
  Moment to;    // the moment it ends
  // A push's alone: the moment that tells of an attempt that found the ring full.
  std::optional<Moment> full = std::nullopt;
};
inline constexpr std::array<StepInfo, 7> kSteps = {{
    {.step = Step::Made,
     .name = "make snapshot",
     .thread = "memory_thread",
     .from = Moment::Making,
     .to = Moment::Made},
    {.step = Step::PushSnapshot,
     .name = "push into perception_ring",
     .thread = "memory_thread",
     .from = Moment::Made,
     .to = Moment::SnapshotPushed,
     .full = Moment::SnapshotFull},
    {.step = Step::PopSnapshot,
     .name = "pop from perception_ring",
     .thread = "decision_thread",
     .from = Moment::SnapshotPopping,
     .to = Moment::SnapshotPopped},
    {.step = Step::DecideAndEncode,
     .name = "decide and encode",
     .thread = "decision_thread",
     .from = Moment::SnapshotPopped,
     .to = Moment::Encoded},
    {.step = Step::PushEvent,
     .name = "push into input_ring",
     .thread = "decision_thread",
     .from = Moment::Encoded,
     .to = Moment::EventPushed,
     .full = Moment::EventFull},
    {.step = Step::PopEvent,
     .name = "pop from input_ring",
     .thread = "main thread (input executor)",
     .from = Moment::EventPopping,
     .to = Moment::EventPopped},
    {.step = Step::WriteLine,
     .name = "write device line",
     .thread = "main thread (input executor)",
     .from = Moment::EventPopped,
     .to = Moment::EventWritten},
}};

// Whether step s is the first of its thread's.
constexpr bool begins_thread(std::size_t s) {
  return s == 0 || kSteps[s].thread != kSteps[s - 1].thread;
}

// The track of step s's thread, from 0.
constexpr std::size_t thread_index(std::size_t s) {
  std::size_t t = 0;
  for (std::size_t k = 1; k <= s; ++k) {
    t += begins_thread(k) ? 1 : 0;
  }
  return t;
}
inline constexpr std::size_t kThreadCount = thread_index(kSteps.size() - 1) + 1;

static_assert([] {
  for (std::size_t s = 0; s < kSteps.size(); ++s) {
    const StepInfo& step = kSteps[s];
    if (static_cast<std::size_t>(step.step) != s) {
      return false;
    }
    // A thread's steps one after another: it does not come back after another's.
    for (std::size_t k = 0; begins_thread(s) && k < s; ++k) {
      if (kSteps[k].thread == step.thread) {
        return false;
      }
    }
    if (!begins_thread(s) && step.from != kSteps[s - 1].to) {
      return false;
    }
  }
  return true;
}());

}  // namespace norvane::harness
