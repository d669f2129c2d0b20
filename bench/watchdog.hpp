#pragma once

// Ends the process with one line on standard error and status 1 if it is not
// dismissed within its limit: for the parts of the benchmark that run the
// program's own stages, which wait for each other without limit by design.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace norvane::bench {

class Watchdog {
 public:
  Watchdog(std::string_view what, std::chrono::seconds limit);
  ~Watchdog();  // dismisses it
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  Watchdog(Watchdog&&) = delete;
  Watchdog& operator=(Watchdog&&) = delete;

 private:
  std::string message_;  // the line it writes when the limit passes
  std::mutex mutex_;
  std::condition_variable dismissed_cv_;
  bool dismissed_ = false;  // guarded by mutex_
  std::jthread thread_;     // last: starts once the fields above exist
};

}  // namespace norvane::bench
