#include "bench/trace/trace.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <format>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "app/pipeline.hpp"
#include "bench/discard.hpp"
#include "core/probe.hpp"

namespace norvane::bench {
namespace {

// Each thread writes its own moments only, each on cache lines of their own,
// and the whole is read only after the driver has joined the stages. The
// decision stage and the executor number their ticks by counting, since the
// rings keep order; the extra slot takes the pop attempts after the last tick.
struct alignas(kCacheLineSize) MemoryMoments {
  std::array<Clock::time_point, kTickCount> making{};
  std::array<Clock::time_point, kTickCount> made{};
  std::array<Clock::time_point, kTickCount> pushed{};
  std::array<std::uint32_t, kTickCount> full{};
  std::thread::id thread;
};

struct alignas(kCacheLineSize) DecisionMoments {
  std::array<Clock::time_point, kTickCount + 1> popping{};
  std::array<Clock::time_point, kTickCount> popped{};
  std::array<Clock::time_point, kTickCount> encoded{};
  std::array<Clock::time_point, kTickCount> pushed{};
  std::array<std::uint32_t, kTickCount> full{};
  std::int32_t tick = 0;
  std::thread::id thread;
};

struct alignas(kCacheLineSize) ExecutorMoments {
  std::array<Clock::time_point, kTickCount + 1> popping{};
  std::array<Clock::time_point, kTickCount> popped{};
  std::array<Clock::time_point, kTickCount> written{};
  std::int32_t tick = 0;
  std::thread::id thread;
};

struct Moments {
  MemoryMoments memory;
  DecisionMoments decision;
  ExecutorMoments executor;
};
Moments g_moments;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the probe's

std::size_t at(std::int32_t tick) { return static_cast<std::size_t>(tick); }
// Pop attempts after the last tick land in the spare slot.
std::size_t attempt(std::int32_t tick) { return at(std::min(tick, kTickCount)); }

struct RecordingProbe {
  static void making(std::int32_t tick) { g_moments.memory.making[at(tick)] = Clock::now(); }
  static void made(std::int32_t tick) { g_moments.memory.made[at(tick)] = Clock::now(); }
  static void snapshot_full(std::int32_t tick) { ++g_moments.memory.full[at(tick)]; }
  static void snapshot_pushed(std::int32_t tick) {
    g_moments.memory.pushed[at(tick)] = Clock::now();
    g_moments.memory.thread = std::this_thread::get_id();
  }

  static void snapshot_popping() {
    g_moments.decision.popping[attempt(g_moments.decision.tick)] = Clock::now();
  }
  static void snapshot_popped() {
    g_moments.decision.popped[at(g_moments.decision.tick)] = Clock::now();
  }
  static void encoded() { g_moments.decision.encoded[at(g_moments.decision.tick)] = Clock::now(); }
  static void event_full() { ++g_moments.decision.full[at(g_moments.decision.tick)]; }
  static void event_pushed() {
    g_moments.decision.pushed[at(g_moments.decision.tick++)] = Clock::now();
    g_moments.decision.thread = std::this_thread::get_id();
  }

  static void event_popping() {
    g_moments.executor.popping[attempt(g_moments.executor.tick)] = Clock::now();
  }
  static void event_popped(const auto& /*ev*/) {
    g_moments.executor.popped[at(g_moments.executor.tick)] = Clock::now();
  }
  static void event_written(const auto& /*ev*/) {
    g_moments.executor.written[at(g_moments.executor.tick++)] = Clock::now();
    g_moments.executor.thread = std::this_thread::get_id();
  }
};

}  // namespace

std::string_view step_name(Step step) {
  switch (step) {
    case Step::Made: return "make snapshot";
    case Step::PushSnapshot: return "push into perception_ring";
    case Step::PopSnapshot: return "pop from perception_ring";
    case Step::DecideAndEncode: return "decide and encode";
    case Step::PushEvent: return "push into input_ring";
    case Step::PopEvent: return "pop from input_ring";
    case Step::WriteLine: return "write device line";
  }
  return "?";
}

Trace record_run() {
  g_moments = Moments{};
  Trace trace;
  {
    const DiscardStdout discard;
    trace.started = Clock::now();
    trace.executed = run_pipeline_with<RecordingProbe>();
  }
  const Moments& m = g_moments;
  for (std::int32_t i = 0; i < kTickCount; ++i) {
    const std::size_t k = at(i);
    const auto span = [&](Step s, Clock::time_point start, Clock::time_point end,
                          std::thread::id thread, std::uint32_t full = 0) {
      trace.ticks[k][static_cast<std::size_t>(s)] = {
          .start = start, .end = end, .thread = thread, .full_tries = full};
    };
    span(Step::Made, m.memory.making[k], m.memory.made[k], m.memory.thread);
    span(Step::PushSnapshot, m.memory.made[k], m.memory.pushed[k], m.memory.thread,
         m.memory.full[k]);
    span(Step::PopSnapshot, m.decision.popping[k], m.decision.popped[k], m.decision.thread);
    span(Step::DecideAndEncode, m.decision.popped[k], m.decision.encoded[k], m.decision.thread);
    span(Step::PushEvent, m.decision.encoded[k], m.decision.pushed[k], m.decision.thread,
         m.decision.full[k]);
    span(Step::PopEvent, m.executor.popping[k], m.executor.popped[k], m.executor.thread);
    span(Step::WriteLine, m.executor.popped[k], m.executor.written[k], m.executor.thread);
  }
  return trace;
}

void write_trace(const std::filesystem::path& dir, const Trace& trace) {
  using nlohmann::json;
  // Microseconds from the run's start, to the nanosecond.
  const auto us = [&](Clock::time_point t) {
    return std::round(ns_between(trace.started, t)) / 1000.0;
  };
  // Trace viewers want small thread numbers; the tracks in pipeline order.
  const std::array<std::pair<std::string_view, std::size_t>, 3> tracks = {
      {{"memory_thread", static_cast<std::size_t>(Step::Made)},
       {"decision_thread", static_cast<std::size_t>(Step::PopSnapshot)},
       {"main thread (input executor)", static_cast<std::size_t>(Step::PopEvent)}}};
  const auto track_of = [&](std::thread::id id) {
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      if (trace.ticks.front()[tracks[t].second].thread == id) {
        return static_cast<int>(t) + 1;
      }
    }
    return 0;
  };
  json events = json::array();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    events.push_back({{"name", "thread_name"},
                      {"ph", "M"},
                      {"pid", 1},
                      {"tid", t + 1},
                      {"args", {{"name", tracks[t].first}}}});
  }
  // timeline.dat: a block per step, titled with the step and its thread, two
  // blank lines apart (gnuplot's blocks), a
  // line per tick: its number, its track, and the step's start and end in
  // microseconds from the start of the tick's first step.
  std::ofstream dat{dir / "timeline.dat"};
  for (std::size_t s = 0; s < kSteps; ++s) {
    const int track = track_of(trace.ticks.front()[s].thread);
    dat << (s > 0 ? "\n\n" : "");
    dat << std::format("\"{} ({})\"\n", step_name(static_cast<Step>(s)),
                       track > 0 ? tracks[static_cast<std::size_t>(track - 1)].first : "?");
    for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
      const Span& span = trace.ticks[k][s];
      const double origin = us(trace.ticks[k].front().start);
      dat << std::format("{} {} {:.3f} {:.3f}\n", k, track_of(span.thread), us(span.start) - origin,
                         us(span.end) - origin);
    }
  }
  for (std::size_t k = 0; k < trace.ticks.size(); ++k) {
    const TickTrace& tick = trace.ticks[k];
    for (std::size_t s = 0; s < kSteps; ++s) {
      const Span& span = tick[s];
      json args = {{"tick", k}};
      if (s == static_cast<std::size_t>(Step::PushSnapshot) ||
          s == static_cast<std::size_t>(Step::PushEvent)) {
        args["full_tries"] = span.full_tries;
      }
      events.push_back({{"name", step_name(static_cast<Step>(s))},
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
