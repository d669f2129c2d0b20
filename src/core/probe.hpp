#pragma once

// What the stages tell about each step of a tick, for the tools that time or
// record a run. A probe is a type, never an object: its members are static, so
// a stage holds nothing for it and passes nothing around, and the program's
// NoProbe, whose members are empty and inline, leaves each stage's machine code
// as it would be without the calls.
//
// The calls one tick meets, on each thread in this order:
//   memory_thread    making(i), made(i), [snapshot_full(i), making(i), made(i)]...,
//                    snapshot_pushed(i)
//   decision_thread  [snapshot_popping()]..., snapshot_popped(), encoded(),
//                    [event_full(), encoded()]..., event_pushed()
//   main thread      [event_popping()]..., event_popped(ev), event_written(ev)
// A call marks a moment; two successive calls bound a step. The snapshot and
// the event are built again on every attempt to push them, so the step "made"
// runs from the last making() to the last made(), and the push from there to
// the ..._pushed() call. A pop is tried until it succeeds, so the pop step runs
// from the last ..._popping() before the success. Only the memory stage knows a
// tick's number; the rings keep order, so a tool numbers the pops and the
// pushes on the other threads by counting them.
//
// A probe that records from several threads writes each moment on the thread
// that reaches it, and reads them only after the stages have been joined.

#include <cstdint>

namespace norvane {

struct NoProbe {
  // memory_thread
  static void making(std::int32_t /*tick*/) {}
  static void made(std::int32_t /*tick*/) {}
  static void snapshot_full(std::int32_t /*tick*/) {}
  static void snapshot_pushed(std::int32_t /*tick*/) {}
  // decision_thread
  static void snapshot_popping() {}
  static void snapshot_popped() {}
  static void encoded() {}
  static void event_full() {}
  static void event_pushed() {}
  // main thread
  static void event_popping() {}
  static void event_popped(const auto& /*ev*/) {}
  static void event_written(const auto& /*ev*/) {}
};

}  // namespace norvane
