// SPDX-License-Identifier: MIT

#pragma once

// SpscQueue: a bounded, lock-free, single-producer/single-consumer queue of
// objects. A push constructs its element in a slot, a pop moves it out or hands
// it to a callable where it lies, and destroys it; a slot holds an element only
// between the two. The capacity is fixed at compile time, with the slots inside
// the object, or given at run time, with the slots allocated once, at
// construction.
//
// Ownership of the fields (only the owner writes):
//   producer line  head (the producer's counter), tail_seen (its copy of tail)
//                  and, with a run-time capacity, its copy of the geometry;
//   consumer line  tail (the consumer's counter), head_seen (its copy of head)
//                  and its copy of the geometry;
//   slots          slot `k & mask` is constructed by the producer while
//                  `head == k`, and read and destroyed by the consumer while
//                  `tail == k`; the counters keep those two windows apart.
// Neither side reads a field of the other side's line but its counter, and it
// reads that only when its own copy says full (producer) or empty (consumer):
// while the queue is neither, a call touches its own line and one slot.
//
// How the orders pair:
//   the release store of head (try_push, try_emplace, try_push_n) publishes the
//   slots constructed before it; it pairs with the consumer's acquire load of
//   head when it refreshes head_seen (try_pop, try_consume, try_pop_n) and with
//   the acquire load of head in size() and empty();
//   the release store of tail (try_pop, try_consume, try_pop_n) hands back the
//   slots destroyed before it; it pairs with the producer's acquire load of tail
//   when it refreshes tail_seen, so that a construction into a slot never
//   overlaps the consumer's last access to it.
// A copy is always behind its counter (head and tail only grow), so a side that
// trusts its copy never sees room or an element that is not there: at worst it
// refreshes one call early.
//
// The counters run free: they grow by one per element and are never reduced, so
// full is `head - tail == capacity` and every slot up to the capacity is usable.
// The slot count is the capacity rounded up to a power of two, so that a slot is
// found with a mask, not a division; it divides 2^64, so nothing changes meaning
// when a counter wraps. No read-modify-write, no lock, and no allocation after
// construction.

#include <algorithm>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace norvane {

// How far apart the queue spreads what its two sides write: the cache line of
// the target (on x86-64 the benchmark's variants weigh it against the pair of
// lines its prefetcher fetches together). A constant per architecture rather than
// std::hardware_destructive_interference_size, whose value may change with the
// compiler's flags (a queue compiled into two translation units would then have
// two layouts) and which compilers warn about when it is used in a header.
#if defined(__powerpc64__) || defined(__ppc64__) || defined(_M_PPC)
inline constexpr std::size_t kSpscQueueSpacing = 128;
#elif defined(__s390x__) || defined(__s390__)
inline constexpr std::size_t kSpscQueueSpacing = 256;
#else  // x86-64, aarch64, riscv64 and any other: 64-byte lines
inline constexpr std::size_t kSpscQueueSpacing = 64;
#endif

// Supplies the atomics, the side copies of the counters and the slot storage of
// a queue. The program uses this one; a memory-model checker supplies its own,
// which checks every access, so that it checks this very algorithm.
struct StdQueueTypes {
  template <class U>
  using Atomic = std::atomic<U>;
  // A side's copy of the other side's counter, read and written by that side alone.
  template <class U>
  using Copy = U;
  // Raw storage for one element: construct, access, destroy, in that order.
  template <class U>
  class Slot {
   public:
    template <class... Args>
    void construct(Args&&... args) noexcept(std::is_nothrow_constructible_v<U, Args...>) {
      std::construct_at(reinterpret_cast<U*>(bytes), std::forward<Args>(args)...);
    }
    U& get() noexcept { return *std::launder(reinterpret_cast<U*>(bytes)); }
    void destroy() noexcept { std::destroy_at(&get()); }

   private:
    alignas(U) std::byte bytes[sizeof(U)];
  };
};

namespace spsc_queue_detail {

// The smallest power of two at least `n`, or 0 when there is none.
constexpr std::size_t slot_count(std::size_t n) noexcept {
  return n > (std::numeric_limits<std::size_t>::max() / 2) + 1 ? 0 : std::bit_ceil(n);
}

// kCapacity exists in the fixed form alone.
template <std::size_t N>
struct Capacity {
  static constexpr std::size_t kCapacity = N;
};
template <>
struct Capacity<std::dynamic_extent> {};

// What a side needs to find a slot. Constant in the fixed form, so it takes no
// room; with a run-time capacity each side keeps its own copy on its own line.
template <class SlotT, std::size_t N>
struct Geometry {
  static constexpr std::size_t capacity = N;
  static constexpr std::uint64_t mask = slot_count(N) - 1;
};
template <class SlotT>
struct Geometry<SlotT, std::dynamic_extent> {
  SlotT* slots = nullptr;
  std::uint64_t mask = 0;
  std::size_t capacity = 0;
};

// The slots of the fixed form, inside the queue, on lines of their own.
template <class SlotT, std::size_t N, std::size_t Spacing>
struct InlineSlots {
  alignas(Spacing) SlotT slots[slot_count(N)];
};
template <class SlotT, std::size_t Spacing>
struct InlineSlots<SlotT, std::dynamic_extent, Spacing> {};

}  // namespace spsc_queue_detail

template <class T, std::size_t N, class Allocator, class Types,
          std::size_t Spacing = kSpscQueueSpacing>
  requires(std::is_object_v<T> && !std::is_const_v<T> && std::destructible<T> && N != 0 &&
           std::has_single_bit(Spacing))
class alignas(Spacing) BasicSpscQueue : public spsc_queue_detail::Capacity<N> {
  static constexpr bool kFixed = N != std::dynamic_extent;
  static_assert(!kFixed || spsc_queue_detail::slot_count(N) != 0, "N slots cannot be addressed");

 public:
  using value_type = T;
  using allocator_type = Allocator;

  // Any thread, before either side starts: an empty queue of N.
  BasicSpscQueue() noexcept
    requires(kFixed)
  = default;

  // Any thread, before either side starts: an empty queue of `capacity`, its slots
  // allocated here, once. Throws std::invalid_argument for a capacity of 0,
  // std::length_error for one whose slots would not fit in memory, and whatever
  // the allocator throws.
  explicit BasicSpscQueue(std::size_t capacity, const Allocator& allocator = Allocator())
    requires(!kFixed)
      : allocation{LineAllocator(allocator)} {
    if (capacity == 0) {
      throw std::invalid_argument("SpscQueue: the capacity must be at least 1");
    }
    const std::size_t slots = spsc_queue_detail::slot_count(capacity);
    if (slots == 0 || slots > max_slots()) {
      throw std::length_error("SpscQueue: the capacity's slots must fit in memory");
    }
    allocation.count = ((slots * sizeof(SlotT)) + sizeof(Line) - 1) / sizeof(Line);
    allocation.lines = LineTraits::allocate(allocation.allocator, allocation.count);
    auto* first = reinterpret_cast<SlotT*>(std::to_address(allocation.lines));
    std::uninitialized_default_construct_n(first, slots);  // storage only: no element
    producer_geometry = {first, slots - 1, capacity};
    consumer_geometry = producer_geometry;
  }

  // Only once neither side uses the queue any more: destroys the elements it
  // still holds, then frees the slots.
  ~BasicSpscQueue() {
    static_assert(alignof(BasicSpscQueue) >= Spacing);
    if constexpr (std::is_standard_layout_v<BasicSpscQueue>) {
      static_assert(offsetof(BasicSpscQueue, tail) - offsetof(BasicSpscQueue, head) >= Spacing);
      static_assert(offsetof(BasicSpscQueue, storage) - offsetof(BasicSpscQueue, tail) >= Spacing);
    }
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    for (std::uint64_t t = tail.load(std::memory_order_relaxed); t != h; ++t) {
      slot(consumer_geometry, t).destroy();
    }
    if constexpr (!kFixed) {
      std::destroy_n(consumer_geometry.slots, consumer_geometry.mask + 1);
      LineTraits::deallocate(allocation.allocator, allocation.lines, allocation.count);
    }
  }

  BasicSpscQueue(const BasicSpscQueue&) = delete;
  BasicSpscQueue& operator=(const BasicSpscQueue&) = delete;
  BasicSpscQueue(BasicSpscQueue&&) = delete;
  BasicSpscQueue& operator=(BasicSpscQueue&&) = delete;

  // Producer only. True: a copy of `value` is the newest element. False: the
  // queue was full, and nothing has changed.
  [[nodiscard]] bool try_push(const T& value) noexcept(std::is_nothrow_copy_constructible_v<T>)
    requires std::is_copy_constructible_v<T>
  {
    return emplace_back<Call::kPushCopy>(value);
  }

  // Producer only. True: `value` has been moved into the newest element. False:
  // the queue was full, and `value` has not been moved from.
  [[nodiscard]] bool try_push(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>)
    requires std::is_move_constructible_v<T>
  {
    return emplace_back<Call::kPushMove>(std::move(value));
  }

  // Producer only. True: the newest element was constructed in its slot from
  // `args`. False: the queue was full, and nothing was constructed.
  template <class... Args>
    requires std::constructible_from<T, Args...>
  [[nodiscard]] bool try_emplace(Args&&... args) noexcept(
      std::is_nothrow_constructible_v<T, Args...>) {
    return emplace_back<Call::kEmplace>(std::forward<Args>(args)...);
  }

  // Producer only. Pushes as many of the `count` elements from `first` as there is
  // room for and returns how many, reading each once, in order, as std::copy_n
  // reads (`first` is the caller's copy: it is not advanced). A std::move_iterator
  // moves them in. If a construction throws, those before it stay pushed and the
  // exception propagates. Loads tail at most once, stores head once.
  template <std::input_iterator It>
    requires std::constructible_from<T, std::iter_reference_t<It>>
  std::size_t try_push_n(It first, std::size_t count) {
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    std::uint64_t room = producer_geometry.capacity - (h - tail_seen);
    if (room < count) {
      // Pairs with the release store of tail in the consumer's calls.
      tail_seen = tail.load(std::memory_order_acquire);
      room = producer_geometry.capacity - (h - tail_seen);
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
    std::size_t done = 0;
    const PublishOnExit<Call::kPushN> publish{head, h, done};
    for (; done < n; ++done) {
      if (done != 0) {
        ++first;
      }
      slot(producer_geometry, h + done).construct(*first);
    }
    return n;
  }

  // Consumer only. True: the oldest element has been move-assigned into `out`
  // and destroyed. False: the queue was empty, `out` untouched. If the
  // assignment throws, the element stays the oldest.
  [[nodiscard]] bool try_pop(T& out) noexcept(std::is_nothrow_move_assignable_v<T>)
    requires std::is_move_assignable_v<T>
  {
    return consume_front<Call::kPop>([&out](T& oldest) { out = std::move(oldest); });
  }

  // Consumer only. True: `f` was called with the oldest element where it lies,
  // which was then destroyed: it is never copied or moved. False: the queue was
  // empty and `f` was not called. If `f` throws, the element stays the oldest.
  template <class F>
    requires std::invocable<F&, T&>
  [[nodiscard]] bool try_consume(F&& f) noexcept(std::is_nothrow_invocable_v<F&, T&>) {
    return consume_front<Call::kConsume>(f);
  }

  // Consumer only. Move-assigns up to `count` of the oldest elements, oldest
  // first, through `out`, destroying each, and returns how many. If an
  // assignment throws, those before it stay popped, the one it failed on stays
  // the oldest, and the exception propagates. Loads head at most once, stores
  // tail once.
  template <class OutputIt>
    requires std::indirectly_writable<OutputIt, T&&> && std::weakly_incrementable<OutputIt>
  std::size_t try_pop_n(OutputIt out, std::size_t count) {
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    std::uint64_t held = head_seen - t;
    if (held < count) {
      // Pairs with the release store of head in the producer's calls.
      head_seen = head.load(std::memory_order_acquire);
      held = head_seen - t;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(held, count));
    std::size_t done = 0;
    const PublishOnExit<Call::kPopN> publish{tail, t, done};
    for (; done < n; ++done) {
      SlotT& s = slot(consumer_geometry, t + done);
      *out = std::move(s.get());
      ++out;
      s.destroy();
    }
    return n;
  }

  // Either side: how many elements the queue holds, 0 to capacity(). Exact but
  // for the other side's calls under way: from the consumer, pushes not yet
  // counted may add to it; from the producer, pops not yet counted may take from
  // it.
  [[nodiscard]] std::size_t size() const noexcept {
    // tail first: head only grows, so the head read after it is never behind it.
    const std::uint64_t t = tail.load(std::memory_order_acquire);
    const std::uint64_t h = head.load(std::memory_order_acquire);
    return static_cast<std::size_t>(std::min<std::uint64_t>(h - t, capacity()));
  }

  // Either side. From the consumer, false means its next pop succeeds; from the
  // producer, true means its next push does. The other answer may already be
  // out of date when it is returned.
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  // Either side: how many elements the queue holds when full.
  [[nodiscard]] std::size_t capacity() const noexcept { return producer_geometry.capacity; }

 private:
  using SlotT = typename Types::template Slot<T>;
  using Counter = typename Types::template Atomic<std::uint64_t>;
  using CounterCopy = typename Types::template Copy<std::uint64_t>;
  using GeometryT = spsc_queue_detail::Geometry<SlotT, N>;

  // The public member a shared step runs for, as its template argument: the
  // memory-model check tells the members' atomic accesses apart by it, so that
  // it can weaken those of one member alone. The parameter is named wherever it
  // is declared, since clang leaves unnamed ones out of a function's name.
  enum class Call { kPushCopy, kPushMove, kEmplace, kPushN, kPop, kConsume, kPopN };

  // The unit the run-time form allocates, so that its slots start on a line of
  // their own and end where a line does.
  struct alignas(std::max(Spacing, alignof(SlotT))) Line {
    std::byte bytes[std::max(Spacing, alignof(SlotT))];
  };
  using LineAllocator = typename std::allocator_traits<Allocator>::template rebind_alloc<Line>;
  using LineTraits = std::allocator_traits<LineAllocator>;
  struct Allocation {
    [[no_unique_address]] LineAllocator allocator;
    typename LineTraits::pointer lines{};
    std::size_t count = 0;
  };
  struct NoAllocation {};

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  [[nodiscard]] std::size_t max_slots() const noexcept {
    // As many as whole lines of them can hold: the count of lines must not
    // overflow when it is computed, nor pass what the allocator can give.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t lines =
        std::min(LineTraits::max_size(allocation.allocator), kMax / sizeof(Line));
    return std::min((kMax - sizeof(Line)) / sizeof(SlotT), lines * sizeof(Line) / sizeof(SlotT));
  }

  // Stores `start + done` into `counter` with release when the call ends, by
  // return or by an exception: those done are published once, whichever way.
  // Its argument is the bulk call it publishes for, as a shared step's is.
  template <Call kCall>
  struct PublishOnExit {
    PublishOnExit(Counter& c, std::uint64_t from, const std::size_t& count) noexcept
        : counter(c), start(from), done(count) {}
    PublishOnExit(const PublishOnExit&) = delete;
    PublishOnExit& operator=(const PublishOnExit&) = delete;
    ~PublishOnExit() {
      if (done != 0) {
        counter.store(start + done, std::memory_order_release);
      }
    }
    Counter& counter;
    std::uint64_t start;
    const std::size_t& done;
  };

  SlotT& slot(const GeometryT& side, std::uint64_t k) noexcept {
    const auto index = static_cast<std::size_t>(k & side.mask);
    if constexpr (kFixed) {
      return storage.slots[index];
    } else {
      return side.slots[index];
    }
  }

  template <Call kCall, class... Args>
  bool emplace_back(Args&&... args) noexcept(std::is_nothrow_constructible_v<T, Args...>) {
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    if (h - tail_seen == producer_geometry.capacity) {
      // Pairs with the release store of tail in the consumer's calls.
      tail_seen = tail.load(std::memory_order_acquire);
      if (h - tail_seen == producer_geometry.capacity) {
        return false;
      }
    }
    slot(producer_geometry, h).construct(std::forward<Args>(args)...);
    head.store(h + 1, std::memory_order_release);
    return true;
  }

  template <Call kCall, class F>
  bool consume_front(F&& f) noexcept(std::is_nothrow_invocable_v<F&, T&>) {
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    if (t == head_seen) {
      // Pairs with the release store of head in the producer's calls.
      head_seen = head.load(std::memory_order_acquire);
      if (t == head_seen) {
        return false;
      }
    }
    SlotT& s = slot(consumer_geometry, t);
    f(s.get());
    s.destroy();
    tail.store(t + 1, std::memory_order_release);
    return true;
  }

  // The producer's line.
  alignas(Spacing) Counter head{0};
  CounterCopy tail_seen{0};
  [[no_unique_address]] GeometryT producer_geometry;
  // Read only by the constructor and the destructor.
  [[no_unique_address]] std::conditional_t<kFixed, NoAllocation, Allocation> allocation;

  // The consumer's line.
  alignas(Spacing) Counter tail{0};
  CounterCopy head_seen{0};
  [[no_unique_address]] GeometryT consumer_geometry;

  // The slots, in the fixed form.
  [[no_unique_address]] spsc_queue_detail::InlineSlots<SlotT, N, Spacing> storage;
};

// The queue for users: T elements, N of them fixed inside the object, or a
// capacity given at run time (N = std::dynamic_extent) and allocated by
// Allocator.
template <class T, std::size_t N = std::dynamic_extent, class Allocator = std::allocator<T>>
class SpscQueue : public BasicSpscQueue<T, N, Allocator, StdQueueTypes> {
 public:
  using BasicSpscQueue<T, N, Allocator, StdQueueTypes>::BasicSpscQueue;
};

}  // namespace norvane
