#pragma once

// The queues the benchmark compares, behind one small interface: push and pop
// that never block and report full or empty, exactly as the pipeline uses its
// ring. Each is built for kCapacity elements; usable_capacity() measures what
// each really holds, and the report prints it.

#include <readerwriterqueue/readerwriterqueue.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/spsc_ring.hpp"

namespace norvane::bench {

inline constexpr std::size_t kCapacity = 1024;

// A queue's name as a template argument.
template <std::size_t Size>
struct FixedString {
  std::array<char, Size> text{};
  // NOLINTNEXTLINE(google-explicit-constructor, hicpp-explicit-conversions): a literal
  consteval FixedString(const char (&literal)[Size]) { std::copy_n(literal, Size, text.data()); }
  [[nodiscard]] constexpr std::string_view view() const { return {text.data(), Size - 1}; }
};

// A ring of the benchmark's capacity behind the benchmark's interface, named:
// the program's ring and each of the variants below.
template <template <class, std::size_t> class Ring, FixedString Name>
struct Named {
  template <class T>
  class Queue {
   public:
    static constexpr std::string_view kName = Name.view();
    bool push(const T& v) { return ring_.try_push(v); }
    bool pop(T& v) { return ring_.try_pop(v); }

   private:
    Ring<T, kCapacity> ring_;
  };
};

template <class T>
using RingQueue = Named<SpscRing, "SpscRing">::Queue<T>;

// The program's ring with one thing done another way, to show what it costs:
// the order of the two counter loads in push and in pop, or how many slots a
// full ring keeps free. Layout, memory orders, element copies and the empty
// test are the ring's own; with the ring's orders and no slot kept free this is
// the ring. The benchmark runs these beside the ring, so every run shows again
// what each choice is worth.
template <class T, std::size_t N, bool PushOwnFirst, bool PopOwnFirst, std::size_t KeptFree>
  requires(KeptFree < N)
class RingVariant {
 public:
  bool try_push(const T& value) {
    const auto [h, t] = load_counters<PushOwnFirst>(head_, tail_);
    if (h - t == N - KeptFree) {
      return false;
    }
    slots_[h & (N - 1)] = value;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

  bool try_pop(T& out) {
    const auto [t, h] = load_counters<PopOwnFirst>(tail_, head_);
    if (t == h) {
      return false;
    }
    out = slots_[t & (N - 1)];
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
  std::array<T, N> slots_{};
};

template <bool PushOwnFirst, bool PopOwnFirst, std::size_t KeptFree>
struct Variant {
  template <class T, std::size_t N>
  using Ring = RingVariant<T, N, PushOwnFirst, PopOwnFirst, KeptFree>;
};

// Both sides load their own counter first: the ring's first order.
template <class T>
using OwnFirstQueue = Named<Variant<true, true, 0>::Ring, "SpscRing, own first">::Queue<T>;

// Both sides load the other side's counter first: the ring's second order.
template <class T>
using OtherFirstQueue = Named<Variant<false, false, 0>::Ring, "SpscRing, other first">::Queue<T>;

// The ring's orders, full one element early, as boost's queue is: boost keeps a
// slot free to tell full from empty, which leaves its producer, on a full queue,
// one slot behind the consumer instead of writing the slot just given back.
template <class T>
using KeptFreeQueue = Named<Variant<true, false, 1>::Ring, "SpscRing, 1 kept free">::Queue<T>;

// The ring with one change, the one ReaderWriterQueue makes: each side keeps a
// copy of the other side's counter and loads the counter itself only when the
// copy says full or empty. Between those loads a side touches no line the other
// side writes except the slots. The program's ring may not do this (each side
// loads the other's counter once per operation); the row shows what it is
// worth. Each copy sits on a line its owner alone writes, and the slots stay
// where the ring has them.
template <class T, std::size_t N>
class CachingRing {
 public:
  bool try_push(const T& value) {
    const std::uint64_t h = head_.load(std::memory_order_relaxed);
    if (h - tail_seen_ == N) {
      tail_seen_ = tail_.load(std::memory_order_acquire);
      if (h - tail_seen_ == N) {
        return false;
      }
    }
    slots_[h & (N - 1)] = value;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

  bool try_pop(T& out) {
    const std::uint64_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_seen_) {
      head_seen_ = head_.load(std::memory_order_acquire);
      if (t == head_seen_) {
        return false;
      }
    }
    out = slots_[t & (N - 1)];
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }

 private:
  alignas(kCacheLineSize) std::atomic<std::uint64_t> head_{0};
  std::uint64_t tail_seen_ = 0;  // producer's copy of tail
  alignas(kCacheLineSize) std::atomic<std::uint64_t> tail_{0};
  std::array<T, N> slots_{};
  alignas(kCacheLineSize) std::uint64_t head_seen_ = 0;  // consumer's copy of head
};

template <class T>
using CachingQueue = Named<CachingRing, "SpscRing, cached copy">::Queue<T>;

// Its compile-time capacity N holds N elements (it keeps N + 1 slots).
template <class T>
class BoostQueue {
 public:
  static constexpr std::string_view kName = "boost spsc_queue";
  bool push(const T& v) { return queue_.push(v); }
  bool pop(T& v) { return queue_.pop(v); }

 private:
  boost::lockfree::spsc_queue<T, boost::lockfree::capacity<kCapacity>> queue_;
};

// boost's algorithm written out here, with one change: its producer loads the
// consumer's index before its own. Everything else is as in boost's
// compile-time-sized queue: indices wrapped at N + 1 slots with one kept free,
// the same memory orders, the same arithmetic, the same layout (write index, a
// line on, read index, the slots directly after it), so that written out
// without the change it runs as boost does (docs/PERFORMANCE.md). This row
// shows what boost's figures owe to its producer's load order, which the ring
// shares.
template <class T>
  requires std::is_trivially_destructible_v<T>
class BoostOtherFirstQueue {
 public:
  static constexpr std::string_view kName = "boost, other first";

  bool push(const T& value) {
    const std::size_t r = read_.load(std::memory_order_acquire);
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t next = next_index(w);
    if (next == r) {
      return false;
    }
    std::construct_at(data() + w, value);
    write_.store(next, std::memory_order_release);
    return true;
  }

  bool pop(T& out) {
    const std::size_t w = write_.load(std::memory_order_acquire);
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (w == r) {
      return false;
    }
    out = data()[r];
    read_.store(next_index(r), std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::size_t kSlots = kCapacity + 1;
  static std::size_t next_index(std::size_t i) {
    ++i;
    while (i >= kSlots) [[unlikely]] {
      i -= kSlots;
    }
    return i;
  }
  T* data() { return std::launder(reinterpret_cast<T*>(storage_.data())); }

  std::atomic<std::size_t> write_{0};
  std::array<std::byte, kCacheLineSize - sizeof(std::size_t)> padding_{};
  std::atomic<std::size_t> read_{0};
  alignas(T) std::array<std::byte, kSlots * sizeof(T)> storage_;
};

// Asked for 1024 elements with its default block size of 512, this queue builds
// four blocks and holds 2044. With blocks of kCapacity slots and a request for
// kCapacity - 1 it builds one block, which keeps one slot free: 1023, the
// nearest it can come to the others. try_enqueue never allocates, so it stays
// bounded.
template <class T>
class MoodyQueue {
 public:
  static constexpr std::string_view kName = "ReaderWriterQueue";
  bool push(const T& v) { return queue_.try_enqueue(v); }
  bool pop(T& v) { return queue_.try_dequeue(v); }

 private:
  moodycamel::ReaderWriterQueue<T, kCapacity> queue_{kCapacity - 1};
};

// The baseline every lock-free queue has to beat.
template <class T>
class MutexQueue {
 public:
  static constexpr std::string_view kName = "mutex + deque";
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

// How many elements a fresh queue takes before its first push fails.
template <class Queue, class T>
std::size_t usable_capacity() {
  const auto queue = make_queue<Queue>();
  std::size_t n = 0;
  while (queue->push(T{})) {
    ++n;
  }
  return n;
}

}  // namespace norvane::bench
