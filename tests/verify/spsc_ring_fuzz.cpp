// Drives small rings with an arbitrary sequence of pushes, pops and size reads
// from one thread and compares every answer with a bounded deque.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include <norvane/spsc_ring.hpp>

namespace {

template <std::size_t N>
void run(const std::uint8_t* data, std::size_t size) {
  norvane::SpscRing<std::uint64_t, N> ring;
  std::deque<std::uint64_t> model;
  std::uint64_t next = 1;
  for (std::size_t k = 0; k < size; ++k) {
    switch (data[k] % 3) {
      case 0: {
        const bool pushed = ring.try_push(next);
        if (pushed != (model.size() < N)) std::abort();
        if (pushed) model.push_back(next);
        ++next;
        break;
      }
      case 1: {
        // Sentinel: a failed pop must leave it alone.
        std::uint64_t out = ~std::uint64_t{0};
        const bool popped = ring.try_pop(out);
        if (popped != !model.empty()) std::abort();
        if (popped) {
          if (out != model.front()) std::abort();
          model.pop_front();
        } else if (out != ~std::uint64_t{0}) {
          std::abort();
        }
        break;
      }
      default:
        if (ring.size() != model.size()) std::abort();
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the capacity, so the smallest rings, where full and
  // empty are one operation apart, get as much attention as a roomier one.
  switch (data[0] % 3) {
    case 0: run<1>(data + 1, size - 1); break;
    case 1: run<2>(data + 1, size - 1); break;
    default: run<8>(data + 1, size - 1); break;
  }
  return 0;
}
