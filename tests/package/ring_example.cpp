// The ring between two threads, as a user writes it: the package's cases build
// this against the installed ring, with each compiler and on each target, and
// the release tests build it against the tree's.

#include <cstdint>
#include <norvane/spsc_ring.hpp>
#include <thread>

int main() {  // exit status 0 when every element came out, in order
  constexpr std::uint64_t kCount = 100'000;
  norvane::SpscRing<std::uint64_t, 1024> ring;  // 1024 slots, all usable
  std::thread producer{[&ring] {                // the ring's only producer
    for (std::uint64_t i = 1; i <= kCount; ++i)
      while (!ring.try_push(i)) std::this_thread::yield();  // full: nothing changed
  }};
  bool in_order = true;  // this thread is the ring's only consumer
  for (std::uint64_t expected = 1, value = 0; expected <= kCount; ++expected) {
    while (!ring.try_pop(value)) std::this_thread::yield();  // empty: value untouched
    in_order = in_order && value == expected;
  }
  producer.join();
  return in_order ? 0 : 1;
}
