// The queue built without exceptions, as games and embedded targets build it.
//   queue_no_exceptions         exits 0 when both forms pass their elements
//   queue_no_exceptions zero    makes a run-time queue of capacity 0, which
//                               writes the constructor's message to standard
//                               error and aborts (expect_abort.cmake checks it)

#include <norvane/spsc_queue.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#error "build this file without exceptions"
#endif

namespace {

template <class Queue>
bool passes(Queue& queue) {
  for (std::uint64_t i = 0; i < 10; ++i) {
    std::optional<std::unique_ptr<std::uint64_t>> out;
    if (!queue.try_push(std::make_unique<std::uint64_t>(i)) || !(out = queue.try_pop()) ||
        **out != i) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "zero") == 0) {
    const norvane::SpscQueue<int> queue{0};
    std::fprintf(stderr, "a queue of capacity 0 was made, of capacity %zu\n", queue.capacity());
    return 0;
  }
  norvane::SpscQueue<std::unique_ptr<std::uint64_t>, 3> fixed;
  norvane::SpscQueue<std::unique_ptr<std::uint64_t>> run_time{3};
  if (!passes(fixed) || !passes(run_time)) {
    std::fprintf(stderr, "a queue built without exceptions lost or changed an element\n");
    return 1;
  }
  return 0;
}
