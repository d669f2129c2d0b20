// The installed headers keep what each side writes a cache line of the target
// apart: a ring and a queue are aligned to at least the line, wherever they are
// made, as a user on any architecture makes them.
//   line_alignment     exits 0 when that holds, 1 naming the first that does not
// The lines are this file's own table, not the headers' constants, so that a
// header that picked the wrong size for its target fails here; the counters
// themselves are private, so the alignment of the whole object is what a user
// can check, and it is what the header's layout rests on.

#include <norvane/spsc_queue.hpp>
#include <norvane/spsc_ring.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || \
    (defined(__riscv) && __riscv_xlen == 64)
constexpr std::size_t kLine = 64;
#elif defined(__powerpc64__)
constexpr std::size_t kLine = 128;
#elif defined(__s390x__)
constexpr std::size_t kLine = 256;
#else
#error "no cache-line size for this architecture in the table"
#endif

using Ring = norvane::SpscRing<std::uint64_t, 8>;
using FixedQueue = norvane::SpscQueue<std::uint64_t, 8>;
using RunTimeQueue = norvane::SpscQueue<std::uint64_t>;

static_assert(alignof(Ring) >= kLine, "the ring's counters may share a cache line");
static_assert(alignof(FixedQueue) >= kLine && alignof(RunTimeQueue) >= kLine,
              "the queue's two sides may share a cache line");

bool aligned(const void* object) { return reinterpret_cast<std::uintptr_t>(object) % kLine == 0; }

// One of each, in the place `where` names; false, with a line saying which, on
// the first that is not on a line boundary.
bool check(const char* where, const Ring& ring, const FixedQueue& fixed,
           const RunTimeQueue& run_time) {
  const void* objects[] = {&ring, &fixed, &run_time};
  const char* names[] = {"ring", "fixed-capacity queue", "run-time queue"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!aligned(objects[i])) {
      std::fprintf(stderr, "a %s on %s is not aligned to %zu bytes\n", names[i], where, kLine);
      return false;
    }
  }
  return true;
}

bool on_the_stack(const char* where) {
  Ring ring;
  FixedQueue fixed;
  RunTimeQueue run_time{3};
  return check(where, ring, fixed, run_time);
}

}  // namespace

int main() {
  bool ok = on_the_stack("the main thread's stack");
  std::thread{[&ok] { ok = on_the_stack("a second thread's stack") && ok; }}.join();
  const auto ring = std::make_unique<Ring>();
  const auto fixed = std::make_unique<FixedQueue>();
  const auto run_time = std::make_unique<RunTimeQueue>(3);
  ok = check("the heap", *ring, *fixed, *run_time) && ok;
  if (ok) {
    std::printf("ring and queue aligned to %zu bytes on the stacks and the heap\n", kLine);
  }
  return ok ? 0 : 1;
}
