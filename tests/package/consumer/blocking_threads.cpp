// The installed blocking queue between two threads, both in their waiting
// calls, as a user on any architecture runs it. Exits 0 when every element came
// once and in order through queues of capacity 1 and 3, each filled and drained
// many times over, and a stop request then ended the consumer's wait with the
// queue empty; 1 with the first fault on standard error when not. A wait that
// never returns is ended by the check's time limit (check.cmake). A standard
// library without std::stop_token (libc++ 19 without -fexperimental-library)
// has no stoppable waits: the consumer then ends at the count.
//
// C++20 and nothing of the program's, as queue_threads.cpp.

#include <norvane/blocking_spsc_queue.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stop_token>
#include <thread>
#include <version>

namespace {

// Two words that must agree, so that an element read before its construction
// ended shows.
struct Pair {
  std::uint64_t n = 0;
  std::uint64_t mirror = ~std::uint64_t{0};
  Pair() = default;
  explicit Pair(std::uint64_t v) : n(v), mirror(~v) {}
};

#if defined(__cpp_lib_jthread)
// Made out of line: g++ 12 takes a stop_source built in place for one read
// before it is built (-Wmaybe-uninitialized).
[[gnu::noinline]] std::stop_source make_source() { return {}; }
#endif

template <class Queue>
bool pass(Queue& queue, std::uint64_t count, const char* name) {
#if defined(__cpp_lib_jthread)
  std::stop_source stop = make_source();
#endif
  std::thread producer{[&] {
    for (std::uint64_t i = 0; i < count; ++i) {
      switch (i % 3) {
        case 0: queue.wait_push(Pair(i)); break;
        case 1: queue.wait_emplace(i); break;
        default:
          while (!queue.wait_push_for(Pair(i), std::chrono::milliseconds(1))) {
          }
      }
      // Now and then the consumer finds the queue empty and goes to sleep.
      if (i % 1024 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
#if defined(__cpp_lib_jthread)
    stop.request_stop();
#endif
  }};
  std::uint64_t due = 0;
  bool ok = true;
  for (;;) {
    std::optional<Pair> got;
    switch (due % 3) {
#if defined(__cpp_lib_jthread)
      case 0: got = queue.wait_pop(stop.get_token()); break;
#else
      case 0:
        if (due < count) {
          got = queue.wait_pop();
        }
        break;
#endif
      case 1:
        if (due < count) {
          queue.wait_consume([&got](Pair& p) { got = p; });
        }
        break;
      default: got = queue.wait_pop_for(std::chrono::milliseconds(1)); break;
    }
    if (!got) {
#if defined(__cpp_lib_jthread)
      if (due >= count && stop.stop_requested()) {
        break;
      }
#else
      if (due >= count) {
        break;
      }
#endif
      continue;
    }
    if (got->n != due || got->mirror != ~due) {
      std::fprintf(stderr, "%s: element %llu due, %llu came\n", name,
                   static_cast<unsigned long long>(due), static_cast<unsigned long long>(got->n));
      ok = false;
      break;
    }
    ++due;
  }
  producer.join();
  if (ok && (due != count || !queue.empty())) {
    std::fprintf(stderr, "%s: %llu of %llu elements came, %zu left\n", name,
                 static_cast<unsigned long long>(due), static_cast<unsigned long long>(count),
                 queue.size());
    ok = false;
  }
  return ok;
}

}  // namespace

int main() {
  constexpr std::uint64_t kCount = 60'000;
  norvane::BlockingSpscQueue<Pair, 1> one;
  norvane::BlockingSpscQueue<Pair> three{3};
  return pass(one, kCount, "capacity 1") && pass(three, kCount, "capacity 3") ? 0 : 1;
}
