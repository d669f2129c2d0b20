/*
 * Reads and sets the calling thread's CPU affinity. The list of allowed CPUs has to be read before
 * pin_to, since a pinned thread would read back only its own CPU.
 */
#include "bench/cpus.hpp"

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace norvane::bench {

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  // The 0 names the calling thread; a failed call leaves the list empty, which parse in
  // bench/main.cpp turns away.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) {
        cpus.push_back(c);
      }
    }
  }
  return cpus;
}

void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void unpin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) {
    CPU_SET(c, &set);
  }
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

void yield_now() { std::this_thread::yield(); }

}  // namespace norvane::bench
