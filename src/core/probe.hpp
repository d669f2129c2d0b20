#pragma once

// What the stages tell about each step of a tick, for the tools that time or
// record a run. A probe is a type, never an object: a stage calls its one
// static member, at<Moment>(...), at each moment below, so a stage holds
// nothing for it and passes nothing around, and the program's NoProbe, whose
// member is empty and inline, leaves each stage's machine code as it would be
// without the calls.
//
// A call marks a moment; two successive moments on a thread bound a step. The
// snapshot and the event are built again on every attempt to push them, so the
// step "made" runs from the last Making to the last Made, and the push from
// there to the ...Pushed moment. A pop is tried until it succeeds, so the pop
// step runs from the last ...Popping before the success. The memory stage
// passes the tick's number and the executor the event; the rings keep order, so
// a tool numbers the pops and the pushes on every thread by counting them.
//
// A probe that records from several threads writes each moment on the thread
// that reaches it, and reads them only after the stages have been joined.

#include <cstdint>

namespace norvane {

// The moments, thread by thread in the order one tick meets them; [..]...
// marks what may come again. A new stage adds its own after the stage it
// follows, the same kinds at the same places: before each pop attempt, after a
// pop, after its work, on each full ring, after its push.
enum class Moment : std::uint8_t {
  // memory_thread: Making, Made, [SnapshotFull, Making, Made]..., SnapshotPushed
  Making,
  Made,
  SnapshotFull,
  SnapshotPushed,
  // decision_thread: [SnapshotPopping]..., SnapshotPopped, Encoded,
  // [EventFull, Encoded]..., EventPushed
  SnapshotPopping,
  SnapshotPopped,
  Encoded,
  EventFull,
  EventPushed,
  // main thread: [EventPopping]..., EventPopped, EventWritten
  EventPopping,
  EventPopped,
  EventWritten,
};

struct NoProbe {
  template <Moment kMoment>
  static void at(const auto&... /*what*/) {}
};

}  // namespace norvane
