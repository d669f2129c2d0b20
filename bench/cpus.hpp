#pragma once

// Where the benchmark's two threads run, and how they wait for each other.

#include <vector>

namespace norvane::bench {

struct Cpus {
  int producer = 0;
  int consumer = 0;
  bool shared = false;  // both threads on one CPU: waiting must yield, not spin
};

// Set once by main before anything is measured, read by every waiting loop.
inline Cpus g_cpus;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The CPUs this process may run on.
[[nodiscard]] std::vector<int> allowed_cpus();

// Pins the calling thread to one CPU.
void pin_to(int cpu);

// Gives the calling thread every CPU in `cpus` again; threads it starts
// afterwards inherit that.
void unpin(const std::vector<int>& cpus);

void yield_now();

// One turn of a waiting loop. Two threads on two CPUs spin; on one shared CPU a
// spinning waiter would burn its whole time slice before the other side ran.
inline void relax() {
  if (g_cpus.shared) {
    yield_now();
  } else {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace norvane::bench
