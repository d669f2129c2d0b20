#pragma once

// The queues the benchmark compares, each behind a short adapter: push and pop
// that never block and report full or empty, exactly as the pipeline uses its
// ring, the queue's name, and how many elements it holds. Every queue is asked
// for kCapacity elements; kHolds says what each really takes, and a test
// fills a fresh one to check it, since a queue that held more would be
// compared unfairly. kPackage names the Debian package a queue's code comes
// from, or kNotAPackage for this project's own; the results file gives it
// with the version the build was configured with.

#include <atomic_queue/atomic_queue.h>
#include <readerwriterqueue/readerwriterqueue.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/spsc_queue.hpp"
#include "core/spsc_ring.hpp"

namespace norvane::bench {

inline constexpr std::size_t kCapacity = 1024;
inline constexpr std::string_view kNotAPackage = "not a package";

template <class T>
struct RingQueue {
  static constexpr std::string_view kName = "SpscRing";
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) { return ring.try_push(v); }
  bool pop(T& v) { return ring.try_pop(v); }
  SpscRing<T, kCapacity> ring;
};

// The program's ring with one thing done another way, to show what it costs:
// the order of the two counter loads in push and in pop, or how many slots a
// full ring keeps free. Layout, memory orders, element copies and the empty
// test are the ring's own; with the ring's orders and no slot kept free this is
// the ring.
template <class T, bool PushOwnFirst, bool PopOwnFirst, std::size_t KeptFree>
class RingVariant {
 public:
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity - KeptFree;

  bool push(const T& value) {
    const auto [h, t] = load_counters<PushOwnFirst>(head_, tail_);
    if (h - t == kHolds) {
      return false;
    }
    slots_[h & (kCapacity - 1)] = value;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const auto [t, h] = load_counters<PopOwnFirst>(tail_, head_);
    if (t == h) {
      return false;
    }
    out = slots_[t & (kCapacity - 1)];
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }

 private:
  using Counter = std::atomic<std::uint64_t>;

  // The calling side's own counter (relaxed) and the other side's (acquire),
  // loaded in the given order; returned own first either way.
  template <bool OwnFirst>
  static std::pair<std::uint64_t, std::uint64_t> load_counters(const Counter& own,
                                                               const Counter& other) {
    if constexpr (OwnFirst) {
      const std::uint64_t mine = own.load(std::memory_order_relaxed);
      return {mine, other.load(std::memory_order_acquire)};
    } else {
      const std::uint64_t theirs = other.load(std::memory_order_acquire);
      return {own.load(std::memory_order_relaxed), theirs};
    }
  }

  alignas(kCacheLineSize) Counter head_{0};
  alignas(kCacheLineSize) Counter tail_{0};
  std::array<T, kCapacity> slots_{};
};

// Both sides load the other side's counter first: the ring's earlier order,
// against which the ring header and docs/PERFORMANCE.md weigh today's.
template <class T>
struct OtherFirstQueue : RingVariant<T, false, false, 0> {
  static constexpr std::string_view kName = "SpscRing, other first";
};

// The ring's orders, full one element early, as boost's queue is: boost keeps a
// slot free to tell full from empty, which leaves its producer, on a full queue,
// one slot behind the consumer instead of writing the slot just given back.
// docs/PERFORMANCE.md rests boost's lead with a slower consumer on it.
template <class T>
struct KeptFreeQueue : RingVariant<T, true, false, 1> {
  static constexpr std::string_view kName = "SpscRing, 1 kept free";
};

// The ring with one change, the one ReaderWriterQueue makes: each side keeps a
// copy of the other side's counter and loads the counter itself only when the
// copy says full or empty. Each copy sits on a line its owner alone writes, and
// the slots stay where the ring has them. docs/PERFORMANCE.md rests
// ReaderWriterQueue's leads on it; the ring header says why the ring keeps no
// copy.
template <class T>
class CachingQueue {
 public:
  static constexpr std::string_view kName = "SpscRing, cached copy";
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;

  bool push(const T& value) {
    const std::uint64_t h = head_.load(std::memory_order_relaxed);
    if (h - tail_seen_ == kCapacity) {
      tail_seen_ = tail_.load(std::memory_order_acquire);
      if (h - tail_seen_ == kCapacity) {
        return false;
      }
    }
    slots_[h & (kCapacity - 1)] = value;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const std::uint64_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_seen_) {
      head_seen_ = head_.load(std::memory_order_acquire);
      if (t == head_seen_) {
        return false;
      }
    }
    out = slots_[t & (kCapacity - 1)];
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }

 private:
  alignas(kCacheLineSize) std::atomic<std::uint64_t> head_{0};
  std::uint64_t tail_seen_ = 0;  // producer's copy of tail
  alignas(kCacheLineSize) std::atomic<std::uint64_t> tail_{0};
  std::array<T, kCapacity> slots_{};
  alignas(kCacheLineSize) std::uint64_t head_seen_ = 0;  // consumer's copy of head
};

// The program's queue of objects, as users get it, and with its spacing
// changed: calls through the queue's own try_* members. push_n and pop_n are
// its range calls, each moving as many of `count` elements as there is room
// for, or as are held, and returning how many. The slots are inside the
// object, so they land where the object is placed.
template <class Queue>
struct ObjectQueueCalls {
  using T = typename Queue::value_type;
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) { return queue.try_push(v); }
  bool pop(T& v) { return queue.try_pop(v); }
  std::size_t push_n(const T* first, std::size_t count) { return queue.try_push_n(first, count); }
  std::size_t pop_n(T* out, std::size_t count) { return queue.try_pop_n(out, count); }
  Queue queue;
};

template <class T>
struct ObjectQueue : ObjectQueueCalls<SpscQueue<T, kCapacity>> {
  static constexpr std::string_view kName = "SpscQueue";
};

// The queue with what its two sides write, and its slots, 128 bytes apart
// instead of a 64-byte line: the pair of lines that an adjacent-line
// prefetcher fetches together, so that neither side's line is fetched as the
// neighbour of one the other side writes. Paired with the queue, not the ring.
template <class T>
struct SpreadQueue
    : ObjectQueueCalls<BasicSpscQueue<T, kCapacity, std::allocator<T>, StdQueueTypes, 128>> {
  static constexpr std::string_view kName = "SpscQueue, 128 apart";
};

// Its compile-time capacity N holds N elements (it keeps N + 1 slots). push_n
// and pop_n are its range push and pop, as ObjectQueue's are the queue's.
template <class T>
struct BoostQueue {
  static constexpr std::string_view kName = "boost spsc_queue";
  static constexpr std::string_view kPackage = "libboost-dev";
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) { return queue.push(v); }
  bool pop(T& v) { return queue.pop(v); }
  std::size_t push_n(const T* first, std::size_t count) { return queue.push(first, count); }
  std::size_t pop_n(T* out, std::size_t count) { return queue.pop(out, count); }
  boost::lockfree::spsc_queue<T, boost::lockfree::capacity<kCapacity>> queue;
};

// Asked for 1024 elements with its default block size of 512, this queue builds
// four blocks and holds 2044. With blocks of kCapacity slots and a request for
// kCapacity - 1 it builds one block, which keeps one slot free: 1023, the
// nearest it can come to the others. try_enqueue never allocates, so it stays
// bounded.
template <class T>
struct MoodyQueue {
  static constexpr std::string_view kName = "ReaderWriterQueue";
  static constexpr std::string_view kPackage = "libreaderwriterqueue-dev";
  static constexpr std::size_t kHolds = kCapacity - 1;
  bool push(const T& v) { return queue.try_enqueue(v); }
  bool pop(T& v) { return queue.try_dequeue(v); }
  moodycamel::ReaderWriterQueue<T, kCapacity> queue{kCapacity - 1};
};

// atomic_queue in its single-producer/single-consumer configuration, as a user
// with one producer and one consumer would take it: SPSC set, waits that spin,
// no total order, and MINIMIZE_CONTENTION off, so that successive elements sit
// side by side rather than each on a line of its own. The spread keeps
// producers that write neighbouring slots off each other's lines, and with one
// producer and one consumer there is no second writer to keep off: its cost, a
// line fetched for every element where packed slots bring a line's worth with
// each fetch, is all that is left, and the library's own notes advise turning
// it off for up to about two producers and two consumers. The benchmark
// measures the spread too, beside this configuration (SpreadAtomicQueue), and
// docs/PERFORMANCE.md gives what it found. It comes as two classes:
// AtomicQueue, whose slots are the elements themselves as atomics, for an
// element std::atomic holds without a lock (the 8-byte word here), and
// AtomicQueue2, whose slots are elements beside a state byte each, for any
// other (the InputEvent). Asked for kCapacity, a power of two, both hold
// exactly that many either way: try_push refuses once the counters are that
// far apart.
//
// AtomicQueue tells an empty slot by a NIL value that is never to be pushed.
// The library's default, the element's zero, is what both loops send first;
// the NIL here is the largest word instead, which no loop comes near:
// throughput pushes the numbers below its count, the round trip the numbers
// of its trips. Which constant marks an empty slot is all this changes: the
// queue compares each slot with it either way, and fills its slots with it
// when it is built, before any clock starts.
//
// The library's try_push and try_pop take a slot by the counters and then
// wait in the queue, spinning, for that slot's own state: for a consumer still
// moving the element out, or a producer still moving it in. That wait is the
// library's design and stays in the figures; it spins in the yielding cells
// too.
template <class T, bool kSpread,
          bool kAtomicSlots = std::is_integral_v<T> && std::atomic<T>::is_always_lock_free>
struct AtomicQueueFor {
  using type = atomic_queue::AtomicQueue2<T, kCapacity, kSpread, true, false, /*SPSC=*/true>;
};
template <class T, bool kSpread>
struct AtomicQueueFor<T, kSpread, true> {
  static constexpr T kNil = std::numeric_limits<T>::max();
  using type = atomic_queue::AtomicQueue<T, kCapacity, kNil, kSpread, true, false, /*SPSC=*/true>;
};

template <class T, bool kSpread>
struct AtomicQueueCalls {
  static constexpr std::string_view kPackage = "libatomic-queue-dev";
  static constexpr std::size_t kHolds = kCapacity;
  // Spread, the library rounds any other size up; packed, it takes the size as
  // it is. A power of two is the one size both configurations hold exactly.
  static_assert(std::has_single_bit(kCapacity));
  // AtomicQueue2 spreads its one-byte states only from a line's count squared
  // upwards (4096 on 64-byte lines): below that both of its configurations are
  // the same queue, and its pairs of the two measure nothing but the pairing.
  static_assert(kCapacity <
                    std::size_t{atomic_queue::CACHE_LINE_SIZE} * atomic_queue::CACHE_LINE_SIZE,
                "AtomicQueue2's two configurations differ at this capacity");
  bool push(const T& v) { return queue.try_push(v); }  // producer only
  bool pop(T& v) { return queue.try_pop(v); }          // consumer only
  // Both sides': each writes its own counter and hands each slot over by the
  // slot's own state, as the library's design has it.
  typename AtomicQueueFor<T, kSpread>::type queue;
};

template <class T>
struct AtomicQueueSpsc : AtomicQueueCalls<T, false> {
  static constexpr std::string_view kName = "atomic_queue";
};

// atomic_queue with MINIMIZE_CONTENTION at the library's default, on:
// successive elements on successive lines. Paired with atomic_queue as the
// benchmark takes it, not with the ring.
template <class T>
struct SpreadAtomicQueue : AtomicQueueCalls<T, true> {
  static constexpr std::string_view kName = "atomic_queue, contention spread";
};

// The baseline every lock-free queue has to beat: this project's code over
// the standard library that the results file names.
template <class T>
class MutexQueue {
 public:
  static constexpr std::string_view kName = "mutex + deque";
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) {
    const std::scoped_lock lock{mutex_};
    if (items_.size() == kCapacity) {
      return false;
    }
    items_.push_back(v);
    return true;
  }
  bool pop(T& v) {
    const std::scoped_lock lock{mutex_};
    if (items_.empty()) {
      return false;
    }
    v = items_.front();
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
};

// Every queue object under test is built in one of two fixed places in memory
// instead of wherever the allocator puts it: where an 80 KB queue lands decides
// which cache sets and pages its slots use, and that moved a queue's figures
// between placements by more than the queues differ at one placement
// (docs/PERFORMANCE.md). Throughput builds its queue in place 0; the round
// trip its two queues in places 0 and 1. ReaderWriterQueue's block and the
// mutex queue's deque still come from the heap: only their objects are placed.
inline constexpr std::size_t kArenaBytes = std::size_t{256} * 1024;
inline constexpr std::size_t kPageSize = 4096;
alignas(kPageSize) inline std::byte g_arenas[2][kArenaBytes];  // NOLINT: the queues' places

template <class Queue>
struct ArenaDeleter {
  void operator()(Queue* q) const { std::destroy_at(q); }
};
template <class Queue>
using ArenaPtr = std::unique_ptr<Queue, ArenaDeleter<Queue>>;

// Builds a Queue in place `which` (0 or 1). One queue at a time per place.
template <class Queue>
ArenaPtr<Queue> make_queue(std::size_t which = 0) {
  static_assert(sizeof(Queue) <= kArenaBytes && alignof(Queue) <= kPageSize);
  return ArenaPtr<Queue>{std::construct_at(reinterpret_cast<Queue*>(g_arenas[which]))};
}

}  // namespace norvane::bench
