#include "bench/pipeline.hpp"

#include <atomic>
#include <thread>

#include "app/pipeline.hpp"
#include "bench/discard.hpp"
#include "bench/stats.hpp"
#include "decision/decision_stage.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::bench {
namespace {

// Times each event in the program's own executor loop. An event's encoding time
// is its deadline less the deadline offset.
struct TimingProbe {
  PipelineFigures* f;
  Clock::time_point* popped_at;

  void popped(const InputEvent& /*ev*/) const { *popped_at = Clock::now(); }
  void executed(const InputEvent& ev) const {
    const auto done = Clock::now();
    const auto encoded = ev.deadline - kDeadlineOffset;
    f->hop_us.push_back(ns_between(encoded, *popped_at) / 1000.0);
    f->line_us.push_back(ns_between(*popped_at, done) / 1000.0);
    f->total_us.push_back(ns_between(encoded, done) / 1000.0);
    f->late += done > ev.deadline ? 1 : 0;
    ++f->events;
  }
};

}  // namespace

PipelineFigures measure_pipeline(int runs) {
  PipelineFigures f{.runs = runs};
  const DiscardStdout discard;
  Clock::time_point popped_at;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    {
      PerceptionRing perception_ring;
      InputRing input_ring;
      std::atomic<bool> producer_done{false};
      std::atomic<bool> decision_done{false};
      const std::jthread memory_thread{[&] { run_memory_stage(perception_ring, producer_done); }};
      const std::jthread decision_thread{
          [&] { run_decision_stage(perception_ring, producer_done, input_ring, decision_done); }};
      (void)input_executor_loop(
          input_ring, decision_done, [] { std::this_thread::yield(); },
          TimingProbe{.f = &f, .popped_at = &popped_at});
    }
    f.run_ms.push_back(ns_between(start, Clock::now()) / 1e6);
  }
  return f;
}

}  // namespace norvane::bench
