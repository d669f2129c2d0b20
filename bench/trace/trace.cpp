#include "bench/trace/trace.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <format>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/pipeline.hpp"
#include "bench/discard.hpp"
#include "core/probe.hpp"

namespace norvane::bench {
namespace {

// Each step's spans are written by the one thread that runs it, on cache lines
// of their own, and read only after the driver has joined the stages. The
// decision stage and the executor number their ticks by counting, since the
// rings keep order; the spare span takes the pop attempts after the last tick.
struct alignas(kCacheLineSize) StepSpans {
  std::array<Span, kTickCount + 1> ticks{};
};
struct alignas(kCacheLineSize) TickCount {
  std::int32_t tick = 0;
};
struct Recording {
  std::array<StepSpans, kSteps.size()> steps{};
  TickCount decision{};
  TickCount executor{};
};
Recording g_recording;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the probe's

Span& span(Step step, std::int32_t tick) {
  return g_recording.steps[static_cast<std::size_t>(step)]
      .ticks[static_cast<std::size_t>(std::min(tick, kTickCount))];
}
void begin(Step step, std::int32_t tick) { span(step, tick).start = Clock::now(); }
// Ends `step` and, at the same moment, begins `next` if there is one.
void end(Step step, std::int32_t tick, std::optional<Step> next = std::nullopt) {
  const auto now = Clock::now();
  span(step, tick).end = now;
  span(step, tick).thread = std::this_thread::get_id();
  if (next) {
    span(*next, tick).start = now;
  }
}

struct RecordingProbe {
  static void making(std::int32_t i) { begin(Step::Made, i); }
  static void made(std::int32_t i) { end(Step::Made, i, Step::PushSnapshot); }
  static void snapshot_full(std::int32_t i) { ++span(Step::PushSnapshot, i).full_tries; }
  static void snapshot_pushed(std::int32_t i) { end(Step::PushSnapshot, i); }

  static void snapshot_popping() { begin(Step::PopSnapshot, g_recording.decision.tick); }
  static void snapshot_popped() {
    end(Step::PopSnapshot, g_recording.decision.tick, Step::DecideAndEncode);
  }
  static void encoded() { end(Step::DecideAndEncode, g_recording.decision.tick, Step::PushEvent); }
  static void event_full() { ++span(Step::PushEvent, g_recording.decision.tick).full_tries; }
  static void event_pushed() { end(Step::PushEvent, g_recording.decision.tick++); }

  static void event_popping() { begin(Step::PopEvent, g_recording.executor.tick); }
  static void event_popped(const auto& /*ev*/) {
    end(Step::PopEvent, g_recording.executor.tick, Step::WriteLine);
  }
  static void event_written(const auto& /*ev*/) {
    end(Step::WriteLine, g_recording.executor.tick++);
  }
};

}  // namespace

Trace record_run() {
  g_recording = Recording{};
  Trace trace;
  {
    const DiscardStdout discard;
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
  for (const StepInfo& s : kSteps) {
    if (tracks.empty() || tracks.back().first != s.thread) {
      tracks.emplace_back(s.thread, trace.ticks.front()[static_cast<std::size_t>(s.step)].thread);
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
    dat << std::format("{}\"{} ({})\"\n", s.step == Step::Made ? "" : "\n\n", s.name, s.thread);
    for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
      const Span& span = trace.ticks[k][static_cast<std::size_t>(s.step)];
      const double origin = us(trace.ticks[k].front().start);
      dat << std::format("{} {} {:.3f} {:.3f}\n", k, track_of(span.thread), us(span.start) - origin,
                         us(span.end) - origin);
      json args = {{"tick", k}};
      if (s.step == Step::PushSnapshot || s.step == Step::PushEvent) {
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

}  // namespace norvane::bench
