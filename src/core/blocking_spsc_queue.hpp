// SPDX-License-Identifier: MIT

#pragma once

// BlockingSpscQueue: SpscQueue with calls that wait. A side that finds the
// queue full (producer) or empty (consumer) tries again briefly, yielding
// between tries, then sleeps until the other side's call makes its room or its
// element, a time-out passes or a stop is requested. Every call of SpscQueue is
// here too, and each wakes the other side if it sleeps. While neither side
// sleeps, a call is SpscQueue's call, one relaxed load and the publisher's
// fence, which is the compiler's alone where the kernel has a process-wide
// barrier: no lock, no system call.
//
// Ownership of the fields (only the owner writes):
//   queue            the SpscQueue, its own comment says who writes what;
//   consumer_parking the consumer's sleeper word `sleeping`, set by the
//                    consumer and cleared by it or by the producer's wake, always
//                    under the parking's mutex, and the mutex and condition
//                    variable it sleeps on;
//   producer_parking the same for the producer.
// Each parking is on a line of its own: its word is read by the other side on
// every call and written only around a sleep, so the line stays shared by both
// caches while nobody sleeps.
//
// How the orders pair (the eventcount shape), for the consumer asleep on empty
// (the producer asleep on full is the same with the sides swapped):
//   publisher  the release store of head inside the queue's push; the
//              publisher's fence; a relaxed load of consumer_parking.sleeping;
//              only if it reads 1, under the parking's mutex, read it again
//              and clear it, and notify if it was still set.
//   sleeper    under the parking's mutex: a relaxed store of 1 to sleeping;
//              the sleeper's fence; the re-check, the queue's acquire loads of
//              tail and head (empty()); only if still empty, wait on the
//              condition variable, which releases the mutex as it parks.
// The two fences are a seq_cst pair (StdBlockingQueueTypes says how, either
// two seq_cst fences or the kernel's barrier against the compiler's), which
// orders the publisher's store of head against the sleeper's store of its
// word: of the two loads that follow them, at least one reads the other side's
// store. So either the re-check sees the element and the consumer does not
// sleep, or the producer reads 1 and wakes it. The wake takes the mutex that
// the sleeper holds from its announcement until it is parked, so the
// notification cannot fall between the re-check and the wait.
// A wake that finds, under the mutex, that the sleeper is up already costs the
// lock and nothing else: a waiter re-checks the queue whenever it wakes. A stop
// request wakes a sleeper the same way, from a stop callback that takes the
// mutex and notifies, and a sleeper reads the token under the mutex before it
// parks. Proven by the memory-model check
// (tests/verify/blocking_queue_model_check.cpp), every mutant of these rules
// caught by name.

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <version>
#if defined(__cpp_lib_jthread)
#include <stop_token>
#endif
#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "spsc_queue.hpp"

// A function kept out of line: a wait's slow part, so that the part a wait
// that need not wait runs stays inline in its caller.
#if defined(_MSC_VER) && !defined(__clang__)
#define NORVANE_NOINLINE __declspec(noinline)
#else
#define NORVANE_NOINLINE [[gnu::noinline]]
#endif

namespace norvane {

namespace blocking_spsc_queue_detail {

// Whether this process may issue the kernel's expedited barrier, registered
// for on the first call: Linux 4.14 and later, where it is not emulated away.
inline bool heavy_barrier_registered() noexcept {
#if defined(__linux__) && defined(SYS_membarrier)
  static const bool registered =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return registered;
#else
  return false;
#endif
}

}  // namespace blocking_spsc_queue_detail

// What the blocking queue adds to the queue's types: the sleep and wake, the
// fence between them, the stop token and the clock. The program uses this one;
// the memory-model check supplies its own, whose every lock, wait, notification
// and fence the checker sees. The stop token is there where the standard
// library has it: libc++ 19 has it only with -fexperimental-library, and
// without it the stoppable waits are left out.
struct StdBlockingQueueTypes : StdQueueTypes {
  using Mutex = std::mutex;
  using CondVar = std::condition_variable;
  using Clock = std::chrono::steady_clock;
#if defined(__cpp_lib_jthread)
  using StopToken = std::stop_token;
  template <class F>
  using StopCallback = std::stop_callback<F>;
#endif
  // How many times a waiting side tries again, yielding between, before it
  // sleeps: a few microseconds in all, about what a sleep and its wake-up
  // cost, so a wait the other side ends at once never pays for one. Yielding
  // rather than pausing between tries: a side that polls the other's counter
  // on every pause takes that counter's line from it for each element, and
  // in the benchmark both sides waiting moved several times fewer elements a
  // second so (docs/PERFORMANCE.md).
  static constexpr int kYields = 16;

  // The two halves of the protocol's seq_cst fence pair. Where the kernel has
  // a process-wide barrier (membarrier on Linux), the fences are asymmetric:
  // the publisher's, on every call, orders its store before its load for the
  // compiler alone, and the sleeper's, only on the way to a sleep, makes every
  // thread of the process run a full barrier, which orders the publisher's
  // store and load wherever it is between them. The pair then gives what two
  // seq_cst fences give, and a call that wakes no one pays no fence at all.
  // Elsewhere, and if registering fails, both are seq_cst fences.
  static bool asymmetric_fences() noexcept {
    return blocking_spsc_queue_detail::heavy_barrier_registered();
  }
  static void publisher_fence(bool asymmetric) noexcept {
    if (asymmetric) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }
  static void sleeper_fence([[maybe_unused]] bool asymmetric) noexcept {
#if defined(__linux__) && defined(SYS_membarrier)
    // Cannot fail once registered: the publisher's side relies on it, so a
    // failure is no state to go on from.
    if (asymmetric && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
      std::terminate();
    }
#endif
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
  static void yield() noexcept { std::this_thread::yield(); }
};

// Spacing is the queue's, and keeps each parking on lines of its own too.
template <class T, std::size_t N, class Allocator, class Types,
          std::size_t Spacing = kSpscQueueSpacing>
class BasicBlockingSpscQueue {
  using Queue = BasicSpscQueue<T, N, Allocator, Types, Spacing>;
  using Clock = typename Types::Clock;

 public:
  using value_type = T;
  using allocator_type = Allocator;

  // Any thread, before either side starts: an empty queue of N.
  BasicBlockingSpscQueue() noexcept
    requires(N != std::dynamic_extent)
  = default;

  // Any thread, before either side starts: an empty queue of `capacity`, as
  // SpscQueue's constructor makes it and with its exceptions.
  explicit BasicBlockingSpscQueue(std::size_t capacity, const Allocator& allocator = Allocator())
    requires(N == std::dynamic_extent)
      : queue(capacity, allocator) {}

  // Only once neither side uses the queue any more, and neither waits.
  ~BasicBlockingSpscQueue() = default;
  BasicBlockingSpscQueue(const BasicBlockingSpscQueue&) = delete;
  BasicBlockingSpscQueue& operator=(const BasicBlockingSpscQueue&) = delete;
  BasicBlockingSpscQueue(BasicBlockingSpscQueue&&) = delete;
  BasicBlockingSpscQueue& operator=(BasicBlockingSpscQueue&&) = delete;

  // ---- SpscQueue's calls, each waking the other side if it sleeps.

  // Producer only: SpscQueue's try_push.
  [[nodiscard]] bool try_push(const T& value)
    requires std::is_copy_constructible_v<T>
  {
    return woke_consumer(queue.try_push(value));
  }
  // Producer only: SpscQueue's try_push; false leaves `value` as it was.
  [[nodiscard]] bool try_push(T&& value)
    requires std::is_move_constructible_v<T>
  {
    return woke_consumer(queue.try_push(std::move(value)));
  }
  // Producer only: SpscQueue's try_emplace.
  template <class... Args>
    requires std::constructible_from<T, Args...>
  [[nodiscard]] bool try_emplace(Args&&... args) {
    return woke_consumer(queue.try_emplace(std::forward<Args>(args)...));
  }
  // Producer only: SpscQueue's try_push_n. If a construction throws, those
  // pushed before it are published and the consumer woken for them.
  template <std::input_iterator It>
    requires std::constructible_from<T, std::iter_reference_t<It>>
  std::size_t try_push_n(It first, std::size_t count) {
    const WakeOnExit wake{*this, consumer_parking};
    return queue.try_push_n(first, count);
  }

  // Consumer only: SpscQueue's try_pop.
  [[nodiscard]] bool try_pop(T& out)
    requires std::is_move_assignable_v<T>
  {
    return woke_producer(queue.try_pop(out));
  }
  // Consumer only: SpscQueue's try_pop() by value.
  [[nodiscard]] std::optional<T> try_pop()
    requires std::is_move_constructible_v<T>
  {
    std::optional<T> out = queue.try_pop();
    (void)woke_producer(out.has_value());
    return out;
  }
  // Consumer only: SpscQueue's front(), a look that takes nothing and so wakes
  // no one.
  [[nodiscard]] T* front() noexcept { return queue.front(); }
  // Consumer only, after front() returned an element: SpscQueue's pop().
  void pop() {
    queue.pop();
    publish(producer_parking);
  }
  // Consumer only: SpscQueue's try_consume.
  template <class F>
    requires std::invocable<F&, T&>
  [[nodiscard]] bool try_consume(F&& f) {
    return woke_producer(queue.try_consume(f));
  }
  // Consumer only: SpscQueue's try_pop_n, waking the producer for the room made
  // even when an assignment throws.
  template <class OutputIt>
    requires std::indirectly_writable<OutputIt, T&&> && std::weakly_incrementable<OutputIt>
  std::size_t try_pop_n(OutputIt out, std::size_t count) {
    const WakeOnExit wake{*this, producer_parking};
    return queue.try_pop_n(std::move(out), count);
  }

  // Either side, with SpscQueue's meaning.
  [[nodiscard]] std::size_t size() const noexcept { return queue.size(); }
  [[nodiscard]] bool empty() const noexcept { return queue.empty(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return queue.capacity(); }

  // ---- The producer's waits: each returns once its element is the newest.

  // Producer only: waits while the queue is full, then pushes a copy of `value`.
  void wait_push(const T& value)
    requires std::is_copy_constructible_v<T>
  {
    push_forever(value);
  }
  // Producer only: waits while the queue is full, then moves `value` in.
  void wait_push(T&& value)
    requires std::is_move_constructible_v<T>
  {
    push_forever(std::move(value));
  }
  // Producer only: waits while the queue is full, then constructs the newest
  // element from `args`, which are not touched before there is room.
  template <class... Args>
    requires std::constructible_from<T, Args...>
  void wait_emplace(Args&&... args) {
    push_forever(std::forward<Args>(args)...);
  }

  // Producer only. True: `value` was pushed within `timeout`. False: the time
  // was up with the queue still full, and nothing has changed (an rvalue is
  // not moved from). A zero or negative time-out tries once.
  template <class Rep, class Period>
  [[nodiscard]] bool wait_push_for(const T& value, std::chrono::duration<Rep, Period> timeout)
    requires std::is_copy_constructible_v<T>
  {
    return push_waiting(deadline_after(timeout), kNoStop, value);
  }
  template <class Rep, class Period>
  [[nodiscard]] bool wait_push_for(T&& value, std::chrono::duration<Rep, Period> timeout)
    requires std::is_move_constructible_v<T>
  {
    return push_waiting(deadline_after(timeout), kNoStop, std::move(value));
  }

  // ---- The consumer's waits.

  // Consumer only: waits while the queue is empty, then calls `f` with the
  // oldest element where it lies and destroys it. If `f` throws, the element
  // stays the oldest.
  template <class F>
    requires std::invocable<F&, T&>
  void wait_consume(F&& f) {
    consume_forever(f);
  }

  // Consumer only: waits while the queue is empty, then moves the oldest
  // element out, into the value returned, and destroys it. If the move throws,
  // the element stays the oldest.
  [[nodiscard]] T wait_pop()
    requires std::is_move_constructible_v<T>
  {
    T out(std::move(*oldest_forever()));
    pop();
    return out;
  }

  // Consumer only. The oldest element, moved out, if one came within
  // `timeout`; empty if the time was up with the queue still empty. A zero or
  // negative time-out tries once.
  template <class Rep, class Period>
  [[nodiscard]] std::optional<T> wait_pop_for(std::chrono::duration<Rep, Period> timeout)
    requires std::is_move_constructible_v<T>
  {
    return pop_waiting(deadline_after(timeout), kNoStop);
  }

  // ---- The stoppable waits, where Types has a stop token (see
  // StdBlockingQueueTypes): templates whose token type names Types's, so that
  // a Types without one leaves them out rather than fails.

  // Producer only. True: `value` was pushed. False: a stop was requested on
  // `stop` while the queue was full, and nothing has changed (an rvalue is not
  // moved from); a request wakes the wait at once. Room found is taken even
  // after a stop: a stop ends a wait, not a push that needs none.
  template <class U = Types>
    requires std::is_copy_constructible_v<T>
  [[nodiscard]] bool wait_push(const T& value, const typename U::StopToken& stop) {
    return push_waiting(kForever, &stop, value);
  }
  template <class U = Types>
    requires std::is_move_constructible_v<T>
  [[nodiscard]] bool wait_push(T&& value, const typename U::StopToken& stop) {
    return push_waiting(kForever, &stop, std::move(value));
  }

  // Consumer only. The oldest element, moved out; empty if a stop was
  // requested on `stop` while the queue was empty (a request wakes the wait at
  // once). An element that is there is taken even after a stop.
  template <class U = Types>
    requires std::is_move_constructible_v<T>
  [[nodiscard]] std::optional<T> wait_pop(const typename U::StopToken& stop) {
    return pop_waiting(kForever, &stop);
  }

 private:
  using Mutex = typename Types::Mutex;
  using Word = typename Types::template Atomic<std::uint32_t>;

  // No deadline: a wait that only its element, its room or a stop ends.
  static constexpr typename Clock::time_point kForever = Clock::time_point::max();

  // The token of a wait that no stop ends: its calls compile to no check at all.
  struct NoStop {};
  static constexpr const NoStop* kNoStop = nullptr;
  template <class Stop>
  static bool stopped(const Stop* stop) {
    if constexpr (std::is_same_v<Stop, NoStop>) {
      return false;
    } else {
      return stop->stop_requested();
    }
  }

  // One side's sleep: its word, 1 while it is announced or asleep, and what it
  // sleeps on. The word is set by its side and cleared by either, always under
  // the mutex, and read by the other side after each of its calls (see the
  // opening comment).
  struct alignas(Spacing) Parking {
    Word sleeping{0};
    // Read by the publisher beside the word: which fences the pair is.
    const bool asymmetric = Types::asymmetric_fences();
    Mutex mutex;
    typename Types::CondVar wake;
  };
  // Nothing else shares a parking's lines: its word stays in both caches.
  static_assert(alignof(Parking) >= Spacing && sizeof(Parking) % Spacing == 0);

  template <class Rep, class Period>
  static typename Clock::time_point deadline_after(std::chrono::duration<Rep, Period> timeout) {
    const auto now = Clock::now();
    if (timeout <= timeout.zero()) {
      return now;
    }
    // Compared as floating seconds, which no duration overflows.
    const std::chrono::duration<double> left = timeout;
    const std::chrono::duration<double> room = kForever - now;
    if (left >= room) {
      return kForever;
    }
    return now + std::chrono::ceil<typename Clock::duration>(timeout);
  }

  // The publisher's half of the protocol, after a store of its counter that
  // gave the other side an element or room: wakes that side if it announced a
  // sleep. The fence pairs with the sleeper's fence in sleep_unless(). The
  // fence and the load are inline in every call; the wake itself is not.
  void publish(Parking& other) {
    Types::publisher_fence(other.asymmetric);
    if (other.sleeping.load(std::memory_order_relaxed) != 0) [[unlikely]] {
      wake(other);
    }
  }

  // The sleeper holds the mutex from its word's store until it is parked, so
  // under it the sleeper is parked or about to re-check the queue. The wake
  // takes the announcement back, so that the calls after it, until the
  // sleeper is up and has looked again, make no system call: one notification
  // per sleep.
  NORVANE_NOINLINE static void wake(Parking& other) {
    bool parked = false;
    {
      const std::scoped_lock<Mutex> lock{other.mutex};
      parked = other.sleeping.load(std::memory_order_relaxed) != 0;
      other.sleeping.store(0, std::memory_order_relaxed);
    }
    if (parked) {
      other.wake.notify_one();
    }
  }

  bool woke_consumer(bool pushed) {
    if (pushed) {
      publish(consumer_parking);
    }
    return pushed;
  }
  bool woke_producer(bool popped) {
    if (popped) {
      publish(producer_parking);
    }
    return popped;
  }

  // Wakes a side when a bulk call ends, by return or by an exception, for the
  // elements it published: its counter is then at least as far as before.
  struct WakeOnExit {
    WakeOnExit(BasicBlockingSpscQueue& q, Parking& p) noexcept : owner(q), other(p) {}
    WakeOnExit(const WakeOnExit&) = delete;
    WakeOnExit& operator=(const WakeOnExit&) = delete;
    ~WakeOnExit() { owner.publish(other); }
    BasicBlockingSpscQueue& owner;
    Parking& other;
  };

  // Wakes `parking`'s side when a stop is requested: as a publisher's wake, the
  // mutex taken and given back so that a sleeper which read the token before
  // the request is parked by then.
  struct StopWake {
    Parking* parking;
    void operator()() const noexcept { notify_stop(*parking); }
  };
  static void notify_stop(Parking& parking) noexcept {
    {
      const std::scoped_lock<Mutex> parked{parking.mutex};
    }
    parking.wake.notify_all();
  }

  // The sleeper's half of the protocol: announces the sleep on `own`'s word,
  // re-checks `ready` after the fence, which pairs with the publisher's fence in
  // publish(), and sleeps only if it still does not hold, nor has a stop been
  // requested, until a wake, a stop or `deadline`. False: the deadline passed.
  template <class Stop, class Ready>
  bool sleep_unless(Parking& own, typename Clock::time_point deadline, const Stop* stop,
                    Ready ready) {
    std::unique_lock<Mutex> lock{own.mutex};
    own.sleeping.store(1, std::memory_order_relaxed);
    Types::sleeper_fence(own.asymmetric);
    bool on_time = true;
    if (!ready() && !stopped(stop)) {
      if (deadline == kForever) {
        own.wake.wait(lock);
      } else {
        on_time = own.wake.wait_until(lock, deadline) == std::cv_status::no_timeout;
      }
    }
    own.sleeping.store(0, std::memory_order_relaxed);
    return on_time;
  }

  // The rest of every wait once an attempt has failed, out of line: yielding,
  // then sleeping on `own`, until `ready` says the next attempt succeeds, which
  // it then does, since only this side takes what `ready` found. False: the
  // deadline passed or a stop was requested first, with `ready` still false.
  template <class Stop, class Ready>
  NORVANE_NOINLINE bool wait_until_ready(Parking& own, typename Clock::time_point deadline,
                                         const Stop* stop, Ready ready) {
    for (int i = 0; i != Types::kYields; ++i) {
      if (deadline != kForever && Clock::now() >= deadline) {
        return false;
      }
      if (stopped(stop)) {
        return false;
      }
      Types::yield();
      if (ready()) {
        return true;
      }
    }
    // Registered before the mutex is taken: a callback registered after a
    // request runs at once, here, and takes the mutex itself.
    [[maybe_unused]] const auto on_stop = [&] {
      if constexpr (std::is_same_v<Stop, NoStop>) {
        return 0;
      } else {
        return typename Types::template StopCallback<StopWake>{*stop, StopWake{&own}};
      }
    }();
    for (;;) {
      if (ready()) {
        return true;
      }
      if (stopped(stop)) {
        return false;
      }
      if (!sleep_unless(own, deadline, stop, ready) || Clock::now() >= deadline) {
        return ready();
      }
    }
  }
  template <class Stop>
  bool room_waiting(typename Clock::time_point deadline, const Stop* stop) {
    return wait_until_ready(producer_parking, deadline, stop,
                            [this] { return queue.size() < queue.capacity(); });
  }
  template <class Stop>
  bool element_waiting(typename Clock::time_point deadline, const Stop* stop) {
    return wait_until_ready(consumer_parking, deadline, stop, [this] { return !queue.empty(); });
  }

  // Each wait tries inline in its caller and waits out of line, and what it
  // hands out of line is the deadline, the stop and the queue, never the
  // element, its arguments or a local: an address taken out of line makes
  // the caller keep that object in memory, a store more on every call, and
  // every such store queues behind the store of the counter, which waits for
  // the other side's cache to give the counter's line back (docs/PERFORMANCE.md,
  // the blocking queue, has what that cost).
  //
  // The waits that only room or an element ends are loops with one way out:
  // with a second, for a time-out, clang built the caller's element on the
  // stack before the first try and copied it into its slot, where with one it
  // builds it in the slot.

  template <class... Args>
  void push_forever(Args&&... args) {
    // A failed try_emplace constructs nothing and leaves its arguments as they
    // were, so they are forwarded again.
    // NOLINTNEXTLINE(bugprone-use-after-move)
    while (!queue.try_emplace(std::forward<Args>(args)...)) {
      (void)room_waiting(kForever, kNoStop);
    }
    publish(consumer_parking);
  }
  template <class F>
  void consume_forever(F& f) {
    while (!queue.try_consume(f)) {
      (void)element_waiting(kForever, kNoStop);
    }
    publish(producer_parking);
  }
  T* oldest_forever() {
    T* oldest = nullptr;
    while ((oldest = queue.front()) == nullptr) {
      (void)element_waiting(kForever, kNoStop);
    }
    return oldest;
  }

  // The waits a time-out or a stop may end too. False or null: it did, the
  // queue as it was.
  template <class Stop, class... Args>
  bool push_waiting(typename Clock::time_point deadline, const Stop* stop, Args&&... args) {
    // NOLINTNEXTLINE(bugprone-use-after-move)
    while (!queue.try_emplace(std::forward<Args>(args)...)) {
      if (!room_waiting(deadline, stop)) {
        return false;
      }
    }
    publish(consumer_parking);
    return true;
  }
  template <class Stop>
  T* oldest_waiting(typename Clock::time_point deadline, const Stop* stop) {
    T* oldest = nullptr;
    while ((oldest = queue.front()) == nullptr) {
      if (!element_waiting(deadline, stop)) {
        return nullptr;
      }
    }
    return oldest;
  }

  // The element moved out by one construction, which may throw and then leaves
  // it the oldest.
  template <class Stop>
  std::optional<T> pop_waiting(typename Clock::time_point deadline, const Stop* stop) {
    std::optional<T> out;
    if (T* oldest = oldest_waiting(deadline, stop)) {
      out.emplace(std::move(*oldest));
      pop();
    }
    return out;
  }

  Queue queue;
  Parking consumer_parking;
  Parking producer_parking;
};

// The blocking queue for users: SpscQueue<T, N, Allocator>'s elements and
// capacity, and its calls with calls that wait beside them.
template <class T, std::size_t N = std::dynamic_extent, class Allocator = std::allocator<T>>
class BlockingSpscQueue : public BasicBlockingSpscQueue<T, N, Allocator, StdBlockingQueueTypes> {
 public:
  using BasicBlockingSpscQueue<T, N, Allocator, StdBlockingQueueTypes>::BasicBlockingSpscQueue;
};

}  // namespace norvane
