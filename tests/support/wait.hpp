#pragma once

#include <chrono>
#include <thread>

namespace norvane::test {

// Yields until `done()` holds, or gives up after a generous bound so that a
// broken stage fails its test with a message naming what never happened. A
// stage thread that never ends still holds the test at its join afterwards,
// until the run's time limit. The bound is no timing claim: a correct stage
// gets there in microseconds.
template <class Pred>
[[nodiscard]] bool eventually(Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace norvane::test
