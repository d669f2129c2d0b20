#pragma once

#include <utility>

namespace norvane::test {

// Runs `on_exit` when it leaves scope, on every way out of a test, a failed
// ASSERT_* included. A test that runs a stage on another thread declares one
// after the stage's thread, so that what the stage waits for (a raised flag, a
// ring with room) is given before the thread is joined.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F on_exit) : on_exit_{std::move(on_exit)} {}
  ~ScopeExit() { on_exit_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ScopeExit(ScopeExit&&) = delete;
  ScopeExit& operator=(ScopeExit&&) = delete;

 private:
  F on_exit_;
};

}  // namespace norvane::test
