// The queue where a compiler ignores [[no_unique_address]], as MSVC and
// clang-cl do with the standard spelling: the queue's empty members then take
// room of their own, and its layout rules, static assertions that its
// destructor holds, must still be true and the queue still work.
//   queue_layout     exits 0 when both forms pass their elements
// The attribute is emptied for the queue's header alone, by a macro of its name
// defined after every standard header the queue includes: no compiler here
// ignores it by itself.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// `[[no_unique_address]]` becomes `[[]]`, an attribute list with nothing in it.
#define no_unique_address  // NOLINT(cppcoreguidelines-macro-usage)
#include <norvane/spsc_queue.hpp>
#undef no_unique_address

namespace {

template <class Queue>
bool passes(Queue& queue, const char* name) {
  for (std::uint64_t i = 0; i < 10; ++i) {
    std::uint64_t out = 0;
    if (!queue.try_push(i) || !queue.try_pop(out) || out != i) {
      std::fprintf(stderr, "the %s queue lost or changed element %llu\n", name,
                   static_cast<unsigned long long>(i));
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  norvane::SpscQueue<std::uint64_t, 3> fixed;
  norvane::SpscQueue<std::uint64_t> run_time{3};
  return passes(fixed, "fixed") && passes(run_time, "run-time") ? 0 : 1;
}
