#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>

#include "core/log.hpp"
#include "core/probe.hpp"
#include "decision/command.hpp"
#include "input/input_event.hpp"
#include "perception/memory_stage.hpp"

namespace norvane {

// The body of decision_thread: the only consumer of `perception_ring`, the only
// producer of `input_ring` and the only writer of `decision_done`.
//
// Each snapshot is decided exactly once and its event pushed before the next
// snapshot is popped; a full input ring is waited out by yielding and encoding
// the same command again. The stage ends when a pass that had loaded
// `producer_done` true beforehand finds the perception ring empty: that pass has
// seen every snapshot there will ever be. Only then is `decision_done` raised,
// with release order, after the last push.
void run_decision_stage(PerceptionRing& perception_ring, const std::atomic<bool>& producer_done,
                        InputRing& input_ring, std::atomic<bool>& decision_done);

// The stage's loop over any rings and flags with the interfaces of the program's
// own, and any way of giving up the time slice, told to a probe at each step
// (see core/probe.hpp). The program runs it through run_decision_stage; the
// memory-model check runs it on checked atomics.
template <class SnapshotQueue, class EventQueue, class Flag, class Yield, class Probe = NoProbe>
void decision_stage_loop(SnapshotQueue& perception_ring, const Flag& producer_done,
                         EventQueue& input_ring, Flag& decision_done, Yield yield_now) {
  std::int32_t rotation_index = 0;
  for (;;) {
    // Loaded before the pop: pairs with the memory stage's release store, which
    // follows its last push, so "done, then empty" means nothing more will come.
    const bool producer_finished = producer_done.load(std::memory_order_acquire);
    typename SnapshotQueue::value_type gs;
    Probe::template at<Moment::SnapshotPopping>();
    if (!perception_ring.try_pop(gs)) {
      if (producer_finished) {
        break;
      }
      yield_now();
      continue;
    }
    Probe::template at<Moment::SnapshotPopped>();
    const Command cmd = decide(*gs, rotation_index);
    // Encoded afresh on every attempt, so the event that gets in carries the
    // deadline of that attempt.
    for (;;) {
      const InputEvent ev = to_input_event(cmd);
      Probe::template at<Moment::Encoded>();
      if (input_ring.try_push(ev)) {
        break;
      }
      Probe::template at<Moment::EventFull>();
      yield_now();
    }
    Probe::template at<Moment::EventPushed>();
    log_debug("decision", "tick hp={}/{} → {} (prio={})", gs->hp, gs->hp_max,
              static_cast<int>(cmd.kind), static_cast<int>(cmd.priority));
  }
  // After the last push's release store of head: the executor, loading this flag
  // with acquire order, sees every event once it sees the flag.
  decision_done.store(true, std::memory_order_release);
  log_debug("decision", "decision done");
}

// The stage for a probe: with NoProbe the program's own run_decision_stage,
// compiled once in its own file.
template <class Probe>
void decision_stage(PerceptionRing& perception_ring, const std::atomic<bool>& producer_done,
                    InputRing& input_ring, std::atomic<bool>& decision_done) {
  if constexpr (std::is_same_v<Probe, NoProbe>) {
    run_decision_stage(perception_ring, producer_done, input_ring, decision_done);
  } else {
    decision_stage_loop<PerceptionRing, InputRing, std::atomic<bool>,
                        decltype(&std::this_thread::yield), Probe>(
        perception_ring, producer_done, input_ring, decision_done, &std::this_thread::yield);
  }
}

}  // namespace norvane
