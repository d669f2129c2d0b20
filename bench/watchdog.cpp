#include "bench/watchdog.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace norvane::bench {

Watchdog::Watchdog(std::string what, std::chrono::seconds limit)
    : thread_{[this, what = std::move(what), limit] {
        std::unique_lock lock{mutex_};
        if (!dismissed_cv_.wait_for(lock, limit, [this] { return dismissed_; })) {
          // Plain C output and _Exit: the stuck threads cannot be joined, and
          // nothing may run their objects' destructors under them.
          std::fprintf(stderr, "norvane_bench: %s: did not finish within %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count()));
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
