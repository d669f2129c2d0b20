// SPDX-License-Identifier: MIT

#pragma once

// SpscQueue: a bounded, lock-free, single-producer/single-consumer queue of
// objects. A push constructs its element in a slot, a pop moves it out or hands
// it to a callable where it lies, and destroys it; a slot holds an element only
// between the two. The capacity is fixed at compile time, with the slots inside
// the object, or given at run time, with the slots allocated once, at
// construction. C++17 or later.
//
// Ownership of the fields (only the owner writes):
//   producer line  head (the producer's counter), tail_seen (its copy of tail)
//                  and, with a run-time capacity, its copy of the geometry;
//   consumer line  tail (the consumer's counter), head_seen (its copy of head)
//                  and its copy of the geometry;
//   third part     in the fixed form the slots; in the run-time form a line
//                  that the constructor writes and nothing else: the
//                  allocation, which the destructor frees, and the capacity,
//                  which capacity() reads from either side;
//   slots          slot `k & mask` is constructed by the producer while
//                  `head == k`, and read and destroyed by the consumer while
//                  `tail == k`; the counters keep those two windows apart.
// Neither side reads a field of the other side's line but its counter, and it
// reads that only when its own copy says full (producer) or empty (consumer):
// while the queue is neither, a call touches its own line and one slot.
// capacity() touches no line that either side writes after construction: a
// constant in the fixed form, the read-only line in the run-time form.
//
// How the orders pair:
//   the release store of head (try_push, try_emplace, try_push_n) publishes the
//   slots constructed before it; it pairs with the consumer's acquire load of
//   head when it refreshes head_seen (the pops, try_consume, front) and with
//   the acquire load of head in size() and empty();
//   the release store of tail (the pops and try_consume) hands back the slots
//   destroyed before it; it pairs with the producer's acquire load of tail when
//   it refreshes tail_seen, so that a construction into a slot never overlaps
//   the consumer's last access to it.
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
//
// The rules a queue's types and each call's arguments must keep are
// static_asserts, which name the rule a breach breaks, the same in every
// standard. The fixed form of a trivially copyable T holds no pointer and its
// lock-free atomics are address-free, so it may live in memory that two
// processes map, one producing and one consuming.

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

// MSVC and clang-cl take the standard attribute and ignore it; they want their
// own spelling. Where it is ignored, an empty member takes a byte of its line,
// which no layout rule below depends on.
#if defined(_MSC_VER)
#define NORVANE_NO_UNIQUE_ADDRESS [[msvc::no_unique_address]]
#else
#define NORVANE_NO_UNIQUE_ADDRESS [[no_unique_address]]
#endif

namespace norvane {

// The capacity argument that asks for a capacity given at run time: the value
// of C++20's std::dynamic_extent, which C++20 code may write instead.
inline constexpr std::size_t kRunTimeCapacity = std::numeric_limits<std::size_t>::max();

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
  // The element's address is the storage's, never what an operator& of U says.
  template <class U>
  class Slot {
   public:
    template <class... Args>
    void construct(Args&&... args) noexcept(std::is_nothrow_constructible_v<U, Args...>) {
      ::new (static_cast<void*>(bytes)) U(std::forward<Args>(args)...);
    }
    U& get() noexcept { return *std::launder(reinterpret_cast<U*>(bytes)); }
    void destroy() noexcept { std::destroy_at(std::addressof(get())); }

   private:
    alignas(U) std::byte bytes[sizeof(U)];
  };
};

namespace spsc_queue_detail {

// The smallest power of two at least `n`, or 0 when there is none.
constexpr std::size_t slot_count(std::size_t n) noexcept {
  if (n > (std::numeric_limits<std::size_t>::max() / 2) + 1) {
    return 0;
  }
  std::size_t slots = 1;
  while (slots < n) {
    slots *= 2;
  }
  return slots;
}

constexpr bool is_power_of_two(std::size_t n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

// Where slots start: on a line of their own, and no less aligned than a slot,
// however over-aligned the element is. A type that is no object breaks a rule
// the queue names; it is given the spacing, so that the rule's message is the
// first the compiler prints.
template <class Types, class T, std::size_t Spacing>
constexpr std::size_t slot_alignment() noexcept {
  if constexpr (std::is_object_v<T>) {
    return std::max(Spacing, alignof(typename Types::template Slot<T>));
  } else {
    return Spacing;
  }
}

// Where the queue and each of its parts start: the slots' alignment in the
// fixed form, which holds them, the spacing in the run-time form, which does not.
template <class Types, class T, std::size_t N, std::size_t Spacing>
constexpr std::size_t part_alignment() noexcept {
  return N == kRunTimeCapacity ? Spacing : slot_alignment<Types, T, Spacing>();
}

// Raises a construction's error: with exceptions, as the exception E; without,
// by writing the same message to standard error and aborting.
template <class E>
[[noreturn]] void fail(const char* what) {
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
  throw E(what);
#else
  std::fprintf(stderr, "%s\n", what);
  std::abort();
#endif
}

// The address an allocator's pointer holds.
template <class P>
auto* address_of(P p) noexcept {
  if constexpr (std::is_pointer_v<P>) {
    return p;
  } else {
    return std::addressof(*p);
  }
}

// What the form adds to the queue's public names: kCapacity in the fixed form,
// allocator_type in the run-time form, the only one that uses its allocator.
template <std::size_t N, class Allocator>
struct Form {
  static constexpr std::size_t kCapacity = N;
};
template <class Allocator>
struct Form<kRunTimeCapacity, Allocator> {
  using allocator_type = Allocator;
};

// What a side needs to find a slot. Constant in the fixed form, so it takes no
// room; with a run-time capacity each side keeps its own copy on its own line.
template <class SlotT, std::size_t N>
struct Geometry {
  static constexpr std::size_t capacity = N;
  static constexpr std::uint64_t mask = slot_count(N) - 1;
};
template <class SlotT>
struct Geometry<SlotT, kRunTimeCapacity> {
  SlotT* slots = nullptr;
  std::uint64_t mask = 0;
  std::size_t capacity = 0;
};

// The part after the two sides' lines: the slots of the fixed form, inside the
// queue, or the run-time form's allocation and capacity, which the constructor
// writes and nothing else. The allocation owns its lines: a constructor that
// throws after allocating them frees them as it unwinds.
template <class SlotT, std::size_t N, class LineAllocator, std::size_t Alignment>
struct alignas(Alignment) ThirdPart {
  SlotT slots[slot_count(N)];
};
template <class SlotT, class LineAllocator, std::size_t Alignment>
struct alignas(Alignment) ThirdPart<SlotT, kRunTimeCapacity, LineAllocator, Alignment> {
  using Traits = std::allocator_traits<LineAllocator>;

  explicit ThirdPart(const LineAllocator& a) noexcept : allocator(a) {}
  ThirdPart(const ThirdPart&) = delete;
  ThirdPart& operator=(const ThirdPart&) = delete;
  ~ThirdPart() {
    if (count != 0) {
      Traits::deallocate(allocator, lines, count);
    }
  }

  NORVANE_NO_UNIQUE_ADDRESS LineAllocator allocator;
  typename Traits::pointer lines{};
  std::size_t count = 0;  // lines allocated, 0 until they are
  std::size_t capacity = 0;
};

}  // namespace spsc_queue_detail

template <class T, std::size_t N, class Allocator, class Types,
          std::size_t Spacing = kSpscQueueSpacing>
class alignas(spsc_queue_detail::part_alignment<Types, T, N, Spacing>()) BasicSpscQueue
    : public spsc_queue_detail::Form<N, Allocator> {
  static_assert(std::is_object_v<T> && !std::is_const_v<T>,
                "SpscQueue: T must be a non-const object type");
  static_assert(std::is_nothrow_destructible_v<T>, "SpscQueue: T must be destructible");
  static_assert(N != 0, "SpscQueue: the capacity N must be at least 1");
  static_assert(spsc_queue_detail::is_power_of_two(Spacing),
                "SpscQueue: the spacing must be a power of two");
  static constexpr bool kFixed = N != kRunTimeCapacity;
  static_assert(!kFixed || spsc_queue_detail::slot_count(N) != 0,
                "SpscQueue: N slots cannot be addressed");

 public:
  using value_type = T;

  // Any thread, before either side starts: an empty queue of N. The forms'
  // constructors and get_allocator() are chosen by enable_if rather than by a
  // requires-clause, which C++17 lacks.
  // NOLINTNEXTLINE(modernize-use-constraints)
  template <bool kFixedForm = kFixed, std::enable_if_t<kFixedForm, int> = 0>
  BasicSpscQueue() noexcept {}

  // Any thread, before either side starts: an empty queue of `capacity`, its slots
  // allocated here, once. Throws std::invalid_argument for a capacity of 0,
  // std::length_error for one whose slots could not be counted in a size_t or
  // given by the allocator, and whatever the allocator throws (std::bad_alloc
  // for one that memory cannot hold). Without exceptions, it writes the
  // message of the first two to standard error and aborts.
  // NOLINTNEXTLINE(modernize-use-constraints)
  template <bool kFixedForm = kFixed, std::enable_if_t<!kFixedForm, int> = 0>
  explicit BasicSpscQueue(std::size_t capacity, const Allocator& allocator = Allocator())
      : third{LineAllocator(allocator)} {
    if (capacity == 0) {
      spsc_queue_detail::fail<std::invalid_argument>("SpscQueue: the capacity must be at least 1");
    }
    const std::size_t slots = spsc_queue_detail::slot_count(capacity);
    if (slots == 0 || slots > max_slots()) {
      spsc_queue_detail::fail<std::length_error>(
          "SpscQueue: the capacity's slots must fit in memory");
    }
    const std::size_t count = ((slots * sizeof(SlotT)) + sizeof(Line) - 1) / sizeof(Line);
    third.lines = ThirdPart::Traits::allocate(third.allocator, count);
    third.count = count;  // from here on, third frees them, whatever throws
    auto* first = reinterpret_cast<SlotT*>(spsc_queue_detail::address_of(third.lines));
    std::uninitialized_default_construct_n(first, slots);  // storage only: no element
    third.capacity = capacity;
    producer_geometry = {first, slots - 1, capacity};
    consumer_geometry = producer_geometry;
  }

  // Only once neither side uses the queue any more, on any thread: destroys the
  // elements it still holds, oldest first, then frees the slots.
  ~BasicSpscQueue() {
    // Each part starts a whole spacing after the one before it: the offsets are
    // compared by addition, so that no difference can wrap.
    static_assert(alignof(BasicSpscQueue) >= kPartAlignment && kPartAlignment >= Spacing);
    if constexpr (std::is_standard_layout_v<BasicSpscQueue>) {
      static_assert(offsetof(BasicSpscQueue, tail) >= offsetof(BasicSpscQueue, head) + Spacing);
      static_assert(offsetof(BasicSpscQueue, third) >= offsetof(BasicSpscQueue, tail) + Spacing);
    }
    const std::uint64_t h = head.load(std::memory_order_relaxed);
    for (std::uint64_t t = tail.load(std::memory_order_relaxed); t != h; ++t) {
      slot(consumer_geometry, t).destroy();
    }
    if constexpr (!kFixed) {
      std::destroy_n(consumer_geometry.slots, consumer_geometry.mask + 1);
    }
  }

  BasicSpscQueue(const BasicSpscQueue&) = delete;
  BasicSpscQueue& operator=(const BasicSpscQueue&) = delete;
  BasicSpscQueue(BasicSpscQueue&&) = delete;
  BasicSpscQueue& operator=(BasicSpscQueue&&) = delete;

  // Producer only. True: a copy of `value` is the newest element. False: the
  // queue was full, and nothing has changed.
  [[nodiscard]] bool try_push(const T& value) noexcept(std::is_nothrow_copy_constructible_v<T>) {
    static_assert(std::is_copy_constructible_v<T>,
                  "SpscQueue: try_push(const T&) needs a copy-constructible T");
    return emplace_back<Call::kPushCopy>(value);
  }

  // Producer only. True: `value` has been moved into the newest element. False:
  // the queue was full, and `value` has not been moved from.
  [[nodiscard]] bool try_push(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) {
    static_assert(std::is_move_constructible_v<T>,
                  "SpscQueue: try_push(T&&) needs a move-constructible T");
    return emplace_back<Call::kPushMove>(std::move(value));
  }

  // Producer only. True: the newest element was constructed in its slot from
  // `args`. False: the queue was full, and nothing was constructed.
  template <class... Args>
  [[nodiscard]] bool try_emplace(Args&&... args) noexcept(
      std::is_nothrow_constructible_v<T, Args...>) {
    static_assert(std::is_constructible_v<T, Args...>,
                  "SpscQueue: try_emplace(args...) needs a T constructible from args");
    return emplace_back<Call::kEmplace>(std::forward<Args>(args)...);
  }

  // Producer only. Pushes as many of the `count` elements from `first` as there is
  // room for and returns how many, reading each once, in order, as std::copy_n
  // reads (`first` is the caller's copy: it is not advanced). A std::move_iterator
  // moves them in. If a construction, a read or a step of `first` throws, those
  // before it stay pushed and the exception propagates. noexcept where the three
  // are. Loads tail at most once, stores head once.
  template <class It>
  std::size_t try_push_n(It first, std::size_t count) noexcept(
      std::is_nothrow_constructible_v<T, decltype(*std::declval<It&>())> &&
      noexcept(*std::declval<It&>()) && noexcept(++std::declval<It&>())) {
    static_assert(std::is_constructible_v<T, decltype(*std::declval<It&>())>,
                  "SpscQueue: try_push_n needs a T constructible from *first");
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
  [[nodiscard]] bool try_pop(T& out) noexcept(std::is_nothrow_move_assignable_v<T>) {
    static_assert(std::is_move_assignable_v<T>, "SpscQueue: try_pop(T&) needs a move-assignable T");
    return consume_front<Call::kPop>([&out](T& oldest) { out = std::move(oldest); });
  }

  // Consumer only. The oldest element, moved out and destroyed, or nothing when
  // the queue was empty. If the move throws, the element stays the oldest.
  [[nodiscard]] std::optional<T> try_pop() noexcept(std::is_nothrow_move_constructible_v<T>) {
    static_assert(std::is_move_constructible_v<T>,
                  "SpscQueue: try_pop() needs a move-constructible T");
    std::optional<T> out;
    (void)consume_front<Call::kPopValue>([&out](T& oldest) { out.emplace(std::move(oldest)); });
    return out;
  }

  // Consumer only. True: `f` was called with the oldest element where it lies,
  // which was then destroyed: it is never copied or moved. False: the queue was
  // empty and `f` was not called. If `f` throws, the element stays the oldest.
  // `f` must not call the queue's consumer calls: the element it is given is
  // still the oldest, and a pop inside it would destroy it once more.
  template <class F>
  [[nodiscard]] bool try_consume(F&& f) noexcept(std::is_nothrow_invocable_v<F&, T&>) {
    static_assert(std::is_invocable_v<F&, T&>,
                  "SpscQueue: try_consume(f) needs an f invocable with T&");
    return consume_front<Call::kConsume>(f);
  }

  // Consumer only. The oldest element where it lies, or null when the queue is
  // empty; it stays the oldest, and the pointer good, until pop() or another
  // consumer call takes it.
  [[nodiscard]] T* front() noexcept {
    std::uint64_t t = 0;
    return find_oldest<Call::kFront>(t) ? std::addressof(slot(consumer_geometry, t).get())
                                        : nullptr;
  }

  // Consumer only, after front() returned an element: destroys that element.
  void pop() noexcept {
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    assert(t != head_seen && "SpscQueue: pop() without an element front() returned");
    release_oldest<Call::kPopFront>(slot(consumer_geometry, t), t);
  }

  // Consumer only. Move-assigns up to `count` of the oldest elements, oldest
  // first, through `out`, destroying each, and returns how many. If an
  // assignment or a step of `out` throws, those before it stay popped (an
  // element assigned before a step throws among them), the one an assignment
  // failed on stays the oldest, and the exception propagates. noexcept where
  // the assignment and the step are. Loads head at most once, stores tail once.
  template <class OutputIt>
  std::size_t try_pop_n(OutputIt out, std::size_t count) noexcept(
      noexcept(*std::declval<OutputIt&>() = std::declval<T&&>()) &&
      noexcept(++std::declval<OutputIt&>())) {
    static_assert(std::is_assignable_v<decltype(*std::declval<OutputIt&>()), T&&>,
                  "SpscQueue: try_pop_n needs an output iterator that T&& is assignable through");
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
    while (done < n) {
      SlotT& s = slot(consumer_geometry, t + done);
      *out = std::move(s.get());
      s.destroy();
      ++done;  // counted before the step, which may throw
      ++out;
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
  [[nodiscard]] std::size_t capacity() const noexcept {
    if constexpr (kFixed) {
      return N;
    } else {
      return third.capacity;
    }
  }

  // Any thread, in the run-time form: a copy of the allocator it was given.
  // NOLINTNEXTLINE(modernize-use-constraints)
  template <bool kFixedForm = kFixed, std::enable_if_t<!kFixedForm, int> = 0>
  [[nodiscard]] Allocator get_allocator() const noexcept {
    return Allocator(third.allocator);
  }

 private:
  using SlotT = typename Types::template Slot<T>;
  using Counter = typename Types::template Atomic<std::uint64_t>;
  using CounterCopy = typename Types::template Copy<std::uint64_t>;
  using GeometryT = spsc_queue_detail::Geometry<SlotT, N>;
  static constexpr std::size_t kSlotAlignment =
      spsc_queue_detail::slot_alignment<Types, T, Spacing>();
  static constexpr std::size_t kPartAlignment =
      spsc_queue_detail::part_alignment<Types, T, N, Spacing>();

  // The public member a shared step runs for, as its template argument: the
  // memory-model check tells the members' atomic accesses apart by it, so that
  // it can weaken those of one member alone. The parameter is named wherever it
  // is declared, since clang leaves unnamed ones out of a function's name.
  enum class Call {
    kPushCopy,
    kPushMove,
    kEmplace,
    kPushN,
    kPop,
    kPopValue,
    kConsume,
    kFront,
    kPopFront,
    kPopN
  };

  // The unit the run-time form allocates, so that its slots start on a line of
  // their own and end where a line does.
  struct alignas(kSlotAlignment) Line {
    std::byte bytes[kSlotAlignment];
  };
  using LineAllocator = typename std::allocator_traits<Allocator>::template rebind_alloc<Line>;
  using ThirdPart = spsc_queue_detail::ThirdPart<SlotT, N, LineAllocator, kPartAlignment>;

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

  [[nodiscard]] std::size_t max_slots() const noexcept {
    // As many as whole lines of them can hold: the count of lines must not
    // overflow when it is computed, nor pass what the allocator can give.
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    const std::size_t lines =
        std::min(ThirdPart::Traits::max_size(third.allocator), kMax / sizeof(Line));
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
      return third.slots[index];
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

  // The consumer's first step: true when there is an oldest element, in the slot
  // of tail, which it leaves in `t`; false when the queue is empty.
  template <Call kCall>
  bool find_oldest(std::uint64_t& t) noexcept {
    t = tail.load(std::memory_order_relaxed);
    if (t == head_seen) {
      // Pairs with the release store of head in the producer's calls.
      head_seen = head.load(std::memory_order_acquire);
      if (t == head_seen) {
        return false;
      }
    }
    return true;
  }

  // The consumer's last step: destroys the oldest element, in slot `s` at tail
  // `t`, and hands its slot back.
  template <Call kCall>
  void release_oldest(SlotT& s, std::uint64_t t) noexcept {
    s.destroy();
    tail.store(t + 1, std::memory_order_release);
  }

  template <Call kCall, class F>
  bool consume_front(F&& f) noexcept(std::is_nothrow_invocable_v<F&, T&>) {
    std::uint64_t t = 0;
    if (!find_oldest<kCall>(t)) {
      return false;
    }
    SlotT& oldest = slot(consumer_geometry, t);
    f(oldest.get());
    release_oldest<kCall>(oldest, t);
    return true;
  }

  // The producer's line.
  alignas(Spacing) Counter head{0};
  CounterCopy tail_seen{0};
  NORVANE_NO_UNIQUE_ADDRESS GeometryT producer_geometry;

  // The consumer's line.
  alignas(Spacing) Counter tail{0};
  CounterCopy head_seen{0};
  NORVANE_NO_UNIQUE_ADDRESS GeometryT consumer_geometry;

  // The slots, or the run-time form's read-only line.
  ThirdPart third;
};

// The queue for users: T elements, N of them fixed inside the object, or a
// capacity given at run time (N = kRunTimeCapacity, std::dynamic_extent's
// value) and allocated by Allocator.
template <class T, std::size_t N = kRunTimeCapacity, class Allocator = std::allocator<T>>
class SpscQueue : public BasicSpscQueue<T, N, Allocator, StdQueueTypes> {
 public:
  using BasicSpscQueue<T, N, Allocator, StdQueueTypes>::BasicSpscQueue;
};

}  // namespace norvane
