#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>

namespace norvane::test {

// Captures standard output for its lifetime, or until take(). GoogleTest writes
// its own failure text to standard output too, so a failed ASSERT_* inside the
// capture lands in it. Whenever the test has failed by the time the capture goes
// out of scope, or an exception is leaving it, everything captured is printed
// after all, failure text included, between two marker lines.
class CapturedStdout {
 public:
  CapturedStdout() { ::testing::internal::CaptureStdout(); }
  ~CapturedStdout() {
    if (!taken_) {
      text_ = ::testing::internal::GetCapturedStdout();
    }
    if (::testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
      std::fputs("--- captured standard output ---\n", stdout);
      std::fwrite(text_.data(), 1, text_.size(), stdout);
      std::fputs("--- end of captured standard output ---\n", stdout);
      std::fflush(stdout);
    }
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  CapturedStdout(CapturedStdout&&) = delete;
  CapturedStdout& operator=(CapturedStdout&&) = delete;

  // Ends the capture and returns what was printed. Call once.
  std::string take() {
    taken_ = true;
    text_ = ::testing::internal::GetCapturedStdout();
    return text_;
  }

 private:
  bool taken_ = false;
  std::string text_;
};

}  // namespace norvane::test
