#pragma once

#include <gtest/gtest.h>

#include <string>

namespace norvane::test {

// Captures standard output for its lifetime. The capture ends on every way out,
// so a failed ASSERT_* inside it still shows GoogleTest's own failure text.
class CapturedStdout {
 public:
  CapturedStdout() { ::testing::internal::CaptureStdout(); }
  ~CapturedStdout() {
    if (!taken_) {
      (void)::testing::internal::GetCapturedStdout();
    }
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  CapturedStdout(CapturedStdout&&) = delete;
  CapturedStdout& operator=(CapturedStdout&&) = delete;

  // Ends the capture and returns what was printed. Call once.
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

}  // namespace norvane::test
