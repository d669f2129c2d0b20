#include "trace/trace.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <format>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/pipeline.hpp"
#include "core/probe.hpp"
#include "harness/discard.hpp"

namespace norvane::trace {
namespace {

using harness::begins_thread;
using harness::kThreadCount;
using harness::ns_between;
using harness::StepInfo;
using harness::thread_index;

// Each step's spans are written by the one thread that runs it, on cache lines
// of their own, and read only after the driver has joined the stages. Each
// thread numbers its ticks by counting, since the rings keep order; the spare
// span takes the pop attempts after the last tick.
struct alignas(kCacheLineSize) StepSpans {
  std::array<Span, kTickCount + 1> ticks{};
};
struct alignas(kCacheLineSize) TickCount {
  std::int32_t tick = 0;
};
struct Recording {
  std::array<StepSpans, kSteps.size()> steps{};
  std::array<TickCount, kThreadCount> threads{};  // by track, each its thread's alone
};
Recording g_recording;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the probe's

Span& span(std::size_t step, std::int32_t tick) {
  return g_recording.steps[step].ticks[static_cast<std::size_t>(std::min(tick, kTickCount))];
}

// What a moment does to the recording, read from kSteps: the step it ends, the
// one it begins, the push whose full tries it counts, and whether it ends its
// thread's part of a tick.
struct Role {
  std::optional<std::size_t> ends;
  std::optional<std::size_t> begins;
  std::optional<std::size_t> full;
  std::size_t thread = 0;
  bool ends_tick = false;
};
constexpr Role role_of(Moment m) {
  Role role;
  for (std::size_t s = 0; s < kSteps.size(); ++s) {
    const StepInfo& step = kSteps[s];
    if (step.to == m) {
      role.ends = s;
      role.ends_tick = s + 1 == kSteps.size() || begins_thread(s + 1);
    }
    if (step.from == m) {
      role.begins = s;
    }
    if (step.full == m) {
      role.full = s;
    }
    if (step.to == m || step.from == m || step.full == m) {
      role.thread = thread_index(s);
    }
  }
  return role;
}

struct RecordingProbe {
  template <Moment kMoment>
  static void at(const auto&... /*what*/) {
    constexpr Role kRole = role_of(kMoment);
    static_assert(kRole.ends || kRole.begins || kRole.full,
                  "a moment that no step of kSteps (harness/steps.hpp) begins, ends or counts");
    const std::int32_t tick = g_recording.threads[kRole.thread].tick;
    if constexpr (kRole.full) {
      ++span(*kRole.full, tick).full_tries;
    } else {
      const auto now = Clock::now();
      if constexpr (kRole.ends) {
        span(*kRole.ends, tick).end = now;
        span(*kRole.ends, tick).thread = std::this_thread::get_id();
      }
      if constexpr (kRole.begins) {
        span(*kRole.begins, tick).start = now;
      }
      if constexpr (kRole.ends_tick) {
        ++g_recording.threads[kRole.thread].tick;
      }
    }
  }
};

}  // namespace

Trace record_run() {
  g_recording = Recording{};
  Trace trace;
  {
    const harness::DiscardStdout discard;
    trace.started = Clock::now();
    trace.executed = run_pipeline_with<RecordingProbe>();
  }
  for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
      trace.ticks[k][s] = g_recording.steps[s].ticks[k];
    }
  }
  return trace;
}

void write_trace(const std::filesystem::path& dir, const Trace& trace) {
  using nlohmann::json;
  // Microseconds from the run's start, to the nanosecond.
  const auto us = [&](Clock::time_point t) {
    return std::round(ns_between(trace.started, t)) / 1000.0;
  };
  // Trace viewers want small thread numbers: track t + 1 is the t-th thread of
  // the list of steps, known by the thread that ran its first step in tick 0.
  std::vector<std::pair<std::string_view, std::thread::id>> tracks;
  for (std::size_t s = 0; s < kSteps.size(); ++s) {
    if (begins_thread(s)) {
      tracks.emplace_back(kSteps[s].thread, trace.ticks.front()[s].thread);
    }
  }
  const auto track_of = [&](std::thread::id id) {
    const auto t =
        std::ranges::find(tracks, id, &std::pair<std::string_view, std::thread::id>::second);
    return t == tracks.end() ? 0 : static_cast<int>(t - tracks.begin()) + 1;
  };
  json events = json::array();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    events.push_back({{"name", "thread_name"},
                      {"ph", "M"},
                      {"pid", 1},
                      {"tid", t + 1},
                      {"args", {{"name", tracks[t].first}}}});
  }
  std::ofstream dat{dir / "timeline.dat"};
  for (const StepInfo& s : kSteps) {
    dat << std::format("{}\"{} ({})\"\n", &s == kSteps.data() ? "" : "\n\n", s.name, s.thread);
    for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
      const Span& span = trace.ticks[k][static_cast<std::size_t>(s.step)];
      const double origin = us(trace.ticks[k].front().start);
      dat << std::format("{} {} {:.3f} {:.3f}\n", k, track_of(span.thread), us(span.start) - origin,
                         us(span.end) - origin);
      json args = {{"tick", k}};
      if (s.full) {
        args["full_tries"] = span.full_tries;
      }
      events.push_back({{"name", s.name},
                        {"cat", "tick"},
                        {"ph", "X"},
                        {"pid", 1},
                        {"tid", track_of(span.thread)},
                        {"ts", us(span.start)},
                        {"dur", us(span.end) - us(span.start)},
                        {"args", std::move(args)}});
    }
  }
  const json doc = {{"traceEvents", std::move(events)}, {"displayTimeUnit", "ms"}};
  std::ofstream out{dir / "trace.json"};
  out << doc.dump() << '\n';
  if (!out.flush() || !dat.flush()) {
    throw std::runtime_error(std::format("cannot write the trace into {}", dir.string()));
  }
}

}  // namespace norvane::trace
