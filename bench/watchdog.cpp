#include "bench/watchdog.hpp"

#include <cstdio>
#include <cstdlib>
#include <format>

namespace norvane::bench {

Watchdog::Watchdog(std::string_view what, std::chrono::seconds limit)
    : message_{std::format("norvane_bench: {}: did not finish within {} s\n", what, limit.count())},
      thread_{[this, limit] {
        std::unique_lock lock{mutex_};
        if (!dismissed_cv_.wait_for(lock, limit, [this] { return dismissed_; })) {
          // Plain C output and _Exit: the stuck threads cannot be joined, and
          // nothing may run their objects' destructors under them.
          std::fputs(message_.c_str(), stderr);
          std::fflush(stderr);
          std::_Exit(1);
        }
      }} {}

Watchdog::~Watchdog() {
  {
    const std::scoped_lock lock{mutex_};
    dismissed_ = true;
  }
  dismissed_cv_.notify_one();
}

}  // namespace norvane::bench
