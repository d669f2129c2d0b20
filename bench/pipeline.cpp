#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <format>
#include <string>
#include <vector>

#include "app/pipeline.hpp"
#include "bench/check.hpp"
#include "bench/measure.hpp"
#include "bench/watchdog.hpp"
#include "core/probe.hpp"
#include "decision/command.hpp"
#include "harness/discard.hpp"
#include "harness/steps.hpp"
#include "input/input_event.hpp"
#include "perception/game_state.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::bench {
namespace {

// A run lasts its 30 ticks of 10 ms and little more; this bounds one whose
// stages never finish.
constexpr std::chrono::seconds kRunLimit{60};

// The push into input_ring, whichever stage makes it: the step before the
// executor's pop, which the stages' rules make the last of another thread.
using harness::kSteps;
using harness::Step;
constexpr harness::StepInfo kLastPush = kSteps[static_cast<std::size_t>(Step::PopEvent) - 1];
static_assert(kLastPush.full &&
              kLastPush.thread != kSteps[static_cast<std::size_t>(Step::PopEvent)].thread);

// When each event's push into input_ring began, by tick: written by the stage
// that pushes, before the push's release store of head, and read by the
// executor after the pop that took the event, so never at the same time.
struct PushStarts {
  std::array<Clock::time_point, kTickCount + 1> at{};
  std::int32_t tick = 0;  // the pushing stage's alone
};
PushStarts g_push;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the probe's state

// What the executor's probe sees of one run, on the main thread alone.
struct RunSeen {
  RunSeen() noexcept = default;  // empty strings and vectors: nothing is allocated
  std::array<std::string, kTickCount> expected{};  // payload text per tick
  std::vector<double> hop{};                       // us, push into input_ring to pop, every event
  std::vector<double> line{};                      // pop to line written
  std::vector<double> event{};                     // encoding to line written
  std::int32_t seen = 0;
  Clock::time_point popped_at;
  std::string failure;  // the first wrong event, empty while all are right
};
RunSeen g_run;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the probe's state

// Times each event in the program's own pipeline and checks it against its
// tick. An event's encoding time is its deadline less the deadline offset.
struct TimingProbe {
  template <Moment kMoment>
  static void at(const auto&... what) {
    if constexpr (kMoment == kLastPush.from) {
      // Again on every attempt: the last one before the push got in counts.
      g_push.at[static_cast<std::size_t>(std::min(g_push.tick, kTickCount))] = Clock::now();
    } else if constexpr (kMoment == kLastPush.to) {
      ++g_push.tick;
    } else if constexpr (kMoment == Moment::EventPopped) {
      g_run.popped_at = Clock::now();
    } else if constexpr (kMoment == Moment::EventWritten) {
      written(what...);
    }
  }

  static void written(const InputEvent& ev) {
    const auto done = Clock::now();
    const std::int32_t tick = g_run.seen++;
    if (g_run.failure.empty()) {
      if (tick >= kTickCount) {
        g_run.failure = std::format("event {} is one more than the {} ticks", tick, kTickCount);
      } else if (payload_text(ev) != g_run.expected[static_cast<std::size_t>(tick)]) {
        g_run.failure =
            std::format("tick {} executed payload '{}', not '{}'", tick, payload_text(ev),
                        g_run.expected[static_cast<std::size_t>(tick)]);
      }
    }
    const auto encoded = ev.deadline - kDeadlineOffset;
    const auto pushed = g_push.at[static_cast<std::size_t>(std::min(tick, kTickCount))];
    g_run.hop.push_back(ns_between(pushed, g_run.popped_at) / 1000.0);
    g_run.line.push_back(ns_between(g_run.popped_at, done) / 1000.0);
    g_run.event.push_back(ns_between(encoded, done) / 1000.0);
  }
};

// The payload each tick calls for, worked out on this thread alone by the
// program's own policy and encoding.
std::array<std::string, kTickCount> expected_payloads() {
  std::array<std::string, kTickCount> texts{};
  std::int32_t rotation_index = 0;
  for (std::int32_t i = 0; i < kTickCount; ++i) {
    const InputEvent ev = to_input_event(decide(*make_fake_state(i), rotation_index));
    texts[static_cast<std::size_t>(i)] = payload_text(ev);
  }
  return texts;
}

}  // namespace

void measure_pipeline(const Plan& plan, Table& table, int runs) {
  const auto name = [](std::string_view what) {
    return Name{.section = Section::Pipeline, .what = std::string{what}};
  };
  Table rows = {{.name = name("hop")}, {.name = name("line")}, {.name = name("event")}};
  if (std::ranges::none_of(rows, [&](const Row& row) { return plan.selects(row.name, false); })) {
    return;
  }
  const harness::DiscardStdout discard;
  const auto expected = expected_payloads();
  for (int run = 0; run < runs; ++run) {
    g_run = RunSeen{};
    g_push = PushStarts{};
    g_run.expected = expected;
    // Named as the queues' runs are: who ran, the phase, the section.
    const std::string what = std::format("SpscRing, run {}, pipeline", run + 1);
    std::int32_t executed = 0;
    {
      const Watchdog watchdog{what, kRunLimit};
      executed = run_pipeline_with<TimingProbe>();
    }
    if (!g_run.failure.empty()) {
      throw Failure(what, g_run.failure);
    }
    if (executed != kTickCount || g_run.seen != kTickCount) {
      throw Failure(what, std::format("{} events executed, not {}", executed, kTickCount));
    }
    rows[0].reps.push_back({.queue = sample_of(std::move(g_run.hop))});
    rows[1].reps.push_back({.queue = sample_of(std::move(g_run.line))});
    rows[2].reps.push_back({.queue = sample_of(std::move(g_run.event))});
  }
  for (Row& row : rows) {
    if (plan.selects(row.name, false)) {
      table.push_back(std::move(row));
    }
  }
}

}  // namespace norvane::bench
