// SPDX-License-Identifier: MIT

#pragma once

// SpscRing: a bounded, lock-free, single-producer/single-consumer ring of copies.
//
// Ownership of the fields (only the owner writes):
//   head   written by the producer alone (its own counter), read by the consumer;
//   tail   written by the consumer alone (its own counter), read by the producer;
//   slots  slot `k & (N - 1)` is written by the producer while `head == k`, and
//          read by the consumer while `tail == k`; the counters keep those two
//          windows apart.
//
// How the orders pair:
//   push: relaxed load of head, acquire load of tail, write the slot, release
//         store of head. The release store of head publishes the slot; it pairs
//         with the consumer's acquire load of head in try_pop and size.
//   pop:  acquire load of head, relaxed load of tail, read the slot, release
//         store of tail. The release store of tail hands the slot back; it pairs
//         with the producer's acquire load of tail in try_push, so the producer's
//         next write into that slot can never overlap the consumer's copy.
//
// The counters run free: they grow by one per operation and are never reduced
// modulo N, so all N slots are usable (full is `head - tail == N`, not a kept-free
// slot) and, since N divides 2^64, nothing changes meaning when they wrap. Each
// side loads the other's counter exactly once per operation and keeps no copy of
// it between operations. There is no read-modify-write operation, no lock and no
// allocation: every operation is two loads and, on success, one copy and one store.
//
// Load order: push loads its own counter first, pop the other side's first. A
// side's own counter is written by that side alone, so its relaxed load returns
// the same value wherever it stands: the order changes no answer, only when each
// counter's cache line moves between the two CPUs, so it is ours to choose and
// was chosen by measurement. The benchmark's variants run the earlier order,
// the other side's counter first in both, beside this one; the figures, cell by
// cell and where each order leads, are in docs/PERFORMANCE.md.
// So is what a queue gains by the two things this ring does not do, keeping a
// slot free and keeping a copy of the other side's counter. size() keeps tail
// first for a reason of its own, given at size().
//
// A pop copies out of its slot and leaves the slot's copy in place; the copy is
// replaced when a later push reuses the slot, and destroyed with the ring. For a
// ring of shared pointers that keeps a second owner of every element until then.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace norvane {

// The cache-line size of the target, which the counters are spread over so that
// each has a line of its own: 64 bytes on x86-64, aarch64 and riscv64, 128 on
// ppc64, 256 on s390x, and 64 on an architecture not named here. A constant per
// architecture rather than std::hardware_destructive_interference_size, whose
// value may differ between translation units compiled with different flags, and
// between compilers for one target (two layouts of one ring), and which is no
// line size on some targets at all. A wider line is still a 64-byte boundary.
#if defined(__powerpc64__) || defined(__ppc64__) || defined(_M_PPC)
inline constexpr std::size_t kCacheLineSize = 128;
#elif defined(__s390x__) || defined(__s390__)
inline constexpr std::size_t kCacheLineSize = 256;
#else
inline constexpr std::size_t kCacheLineSize = 64;
#endif
static_assert(kCacheLineSize % 64 == 0);

// Supplies the atomic and slot types of a ring. The program uses this one; a
// memory-model checker supplies its own so that it checks this very algorithm.
struct StdRingTypes {
  template <class U>
  using Atomic = std::atomic<U>;
  template <class U>
  using Slot = U;
};

template <class T, std::size_t N, class Types = StdRingTypes>
  requires(std::has_single_bit(N) && std::is_default_constructible_v<T> &&
           std::is_copy_assignable_v<T>)
class BasicSpscRing {
 public:
  using value_type = T;
  static constexpr std::size_t kCapacity = N;

  // Any thread, before either side starts: every slot value-initialised.
  BasicSpscRing() = default;

  // Only once neither side uses the ring any more. Destroys all N slots, popped
  // or not; there is no draining step. The layout checks sit here because the
  // class is complete inside its member functions, and every ring is destroyed.
  ~BasicSpscRing() {
    static_assert(alignof(BasicSpscRing) == kCacheLineSize);
    if constexpr (std::is_standard_layout_v<BasicSpscRing>) {
      static_assert(offsetof(BasicSpscRing, tail) - offsetof(BasicSpscRing, head) ==
                    kCacheLineSize);
      // Directly after tail whenever the element's own alignment allows it.
      static_assert(alignof(T) > sizeof(Counter) ||
                    offsetof(BasicSpscRing, slots) ==
                        offsetof(BasicSpscRing, tail) + sizeof(Counter));
    }
  }

  BasicSpscRing(const BasicSpscRing&) = delete;
  BasicSpscRing& operator=(const BasicSpscRing&) = delete;
  BasicSpscRing(BasicSpscRing&&) = delete;
  BasicSpscRing& operator=(BasicSpscRing&&) = delete;

  // Producer only. True: a copy of `value` is the newest element. False: the ring
  // was full, and neither the ring nor `value` has changed.
  [[nodiscard]] bool try_push(const T& value) {
    // The own counter first (see the note on load order above).
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    // Pairs with the release store of tail in try_pop: the slot is free to write.
    const std::uint64_t t = tail.load(std::memory_order_acquire);
    if (h - t == N) {
      return false;
    }
    slots[h & kMask] = value;
    head.store(h + 1, std::memory_order_release);
    return true;
  }

  // Consumer only. True: the oldest element has been copied into `out` and
  // removed; its slot keeps its copy. False: the ring was empty, `out` untouched.
  [[nodiscard]] bool try_pop(T& out) {
    // The other side's counter first (see the note on load order above). Pairs
    // with the release store of head in try_push: the slot is complete.
    const std::uint64_t h = head.load(std::memory_order_acquire);
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    if (t == h) {
      return false;
    }
    out = slots[t & kMask];
    tail.store(t + 1, std::memory_order_release);
    return true;
  }

  // Consumer only (the consumer's own pops cannot race it, so the answer is exact
  // but for pushes under way, which it may not count yet). From 0 to N inclusive.
  [[nodiscard]] std::uint64_t size() const {
    // tail first: head only grows, so the head read after it is never behind it.
    const std::uint64_t t = tail.load(std::memory_order_acquire);
    const std::uint64_t h = head.load(std::memory_order_acquire);
    return h - t;
  }

 private:
  using Counter = typename Types::template Atomic<std::uint64_t>;
  static constexpr std::uint64_t kMask = N - 1;

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  alignas(kCacheLineSize) Counter head{0};
  alignas(kCacheLineSize) Counter tail{0};
  std::array<typename Types::template Slot<T>, N> slots{};
};

template <class T, std::size_t N>
using SpscRing = BasicSpscRing<T, N>;

}  // namespace norvane
