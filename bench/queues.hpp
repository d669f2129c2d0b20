#pragma once

// The queues the benchmark compares, behind one small interface: push and pop
// that never block and report full or empty, exactly as the pipeline uses its
// ring. Every queue holds kCapacity elements.

#include <readerwriterqueue/readerwriterqueue.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string_view>

#include "core/spsc_ring.hpp"

namespace norvane::bench {

inline constexpr std::size_t kCapacity = 1024;

template <class T>
class RingQueue {
 public:
  static constexpr std::string_view kName = "SpscRing";
  bool push(const T& v) { return ring_.try_push(v); }
  bool pop(T& v) { return ring_.try_pop(v); }

 private:
  SpscRing<T, kCapacity> ring_;
};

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

// Holds at least kCapacity elements; try_enqueue never allocates, so it stays
// bounded like the others.
template <class T>
class MoodyQueue {
 public:
  static constexpr std::string_view kName = "ReaderWriterQueue";
  bool push(const T& v) { return queue_.try_enqueue(v); }
  bool pop(T& v) { return queue_.try_dequeue(v); }

 private:
  moodycamel::ReaderWriterQueue<T> queue_{kCapacity};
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

}  // namespace norvane::bench
