// Memory-model check of the blocking queue's waiting protocol.
//
// The queue checked is the program's own BasicBlockingSpscQueue over its own
// BasicSpscQueue, instantiated with types from the checker: atomics, the side
// copies and slots, and what the waiting adds, the fence, the mutex and
// condition variable a side sleeps on, and a stop token. So every schedule the
// checker explores runs the code users run, sleeps and wake-ups included. A
// sleeper that nothing wakes is a thread blocked for good, which the checker
// reports as a deadlock; a timed sleep may end at any point of a schedule, as
// if its time were up, so that each way out of it is explored.
//
// Built as C++20, with the same options as the queue's check, for the same
// reasons (its file says them).
//
// Mutants: each breaks one rule of the protocol, picked by the function the
// fence, store or notification is written in (clang's name for it, from a
// source location), without touching the header: the publisher's fence in
// publish() or the sleeper's in sleep_unless() dropped; the sleeper's store of its
// word held back until after its next load, the re-check, as if written after
// it; the notification in wake() or in notify_stop() skipped. Each must be
// caught by name; a mutant that changed nothing, or a sound case flagged, fails
// the program.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

#include <norvane/blocking_spsc_queue.hpp>

#include "model_check.hpp"  // last: see there

namespace {

using norvane::model_check::CheckedCopy;
using norvane::model_check::CheckedSlot;
using norvane::model_check::info;
using norvane::model_check::to_rl;

// Which rule this run breaks, in which function.
struct Mutation {
  enum Kind { kNone, kNoFence, kLateStore, kNoNotify };
  std::string_view function;  // a piece of the function's name; empty for none
  Kind kind = kNone;
};

Mutation g_mutation;      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
std::uint64_t g_changed;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// True, and counted, when this access is the one the run's mutation changes.
bool hit(Mutation::Kind kind, const std::source_location& where) {
  const bool yes =
      g_mutation.kind == kind && !g_mutation.function.empty() &&
      std::string_view{where.function_name()}.find(g_mutation.function) != std::string_view::npos;
  g_changed += yes ? 1 : 0;
  return yes;
}

// A store the kLateStore mutant holds back, one per checker thread, made by the
// thread's next load. The checker runs its threads as fibers of one thread.
std::function<void()> g_late[2];  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

template <class U>
class CheckedAtomic {
 public:
  CheckedAtomic(U v) : value_(v) {}  // NOLINT(google-explicit-constructor)

  U load(std::memory_order mo, std::source_location where = std::source_location::current()) const {
    const U v = value_(info(where)).load(to_rl(mo));
    if (auto& late = g_late[rl::ctx().current_thread()]) {
      std::exchange(late, nullptr)();
    }
    return v;
  }
  void store(U v, std::memory_order mo,
             std::source_location where = std::source_location::current()) {
    if (v != U{} && hit(Mutation::kLateStore, where)) {
      g_late[rl::ctx().current_thread()] = [this, v, mo, where] {
        value_(info(where)).store(v, to_rl(mo));
      };
      return;
    }
    value_(info(where)).store(v, to_rl(mo));
  }

 private:
  mutable rl::atomic<U> value_;
};

class CheckedMutex {
 public:
  void lock(std::source_location where = std::source_location::current()) { m_.lock(info(where)); }
  void unlock(std::source_location where = std::source_location::current()) {
    m_.unlock(info(where));
  }
  rl::mutex& checked() { return m_; }

 private:
  rl::mutex m_;
};

// The checker's condition variable, which may wake a sleeper for nothing, as
// a real one may: its random search does so up to ten times a variable.
struct CheckedCondVarTag;

class CheckedCondVar {
 public:
  CheckedCondVar() { cv_.init(true, RL_INFO); }
  CheckedCondVar(const CheckedCondVar&) = delete;
  CheckedCondVar& operator=(const CheckedCondVar&) = delete;
  ~CheckedCondVar() { cv_.deinit(RL_INFO); }

  void wait(std::unique_lock<CheckedMutex>& lock,
            std::source_location where = std::source_location::current()) {
    (void)cv_.wait(lock.mutex()->checked(), false, info(where));
  }
  // The deadline is not read: the checker may end a timed wait anywhere.
  template <class TimePoint>
  std::cv_status wait_until(std::unique_lock<CheckedMutex>& lock, const TimePoint& /*deadline*/,
                            std::source_location where = std::source_location::current()) {
    return cv_.wait(lock.mutex()->checked(), true, info(where)) == rl::sema_wakeup_reason_timeout
               ? std::cv_status::timeout
               : std::cv_status::no_timeout;
  }
  void notify_one(std::source_location where = std::source_location::current()) {
    if (!hit(Mutation::kNoNotify, where)) {
      cv_.notify_one(info(where));
    }
  }
  void notify_all(std::source_location where = std::source_location::current()) {
    if (!hit(Mutation::kNoNotify, where)) {
      cv_.notify_all(info(where));
    }
  }

 private:
  rl::condvar<CheckedCondVarTag> cv_;
};

// A stop source with std::stop_source's promises, on the checker's atomic and
// mutex: a callback registered before a request runs in request_stop(), one
// registered after it runs in its constructor, and one being deregistered is
// not running.
class StopState {
 public:
  void request_stop() {
    lock_.lock(RL_INFO);
    requested_(RL_INFO).store(true, rl::mo_seq_cst);
    if (callback_) {
      callback_();
    }
    lock_.unlock(RL_INFO);
  }
  [[nodiscard]] bool requested() const { return requested_(RL_INFO).load(rl::mo_seq_cst); }
  // Runs `f` at once if a stop was requested, or registers it.
  void add(std::function<void()> f) {
    lock_.lock(RL_INFO);
    if (requested_(RL_INFO).load(rl::mo_seq_cst)) {
      f();
    } else {
      callback_ = std::move(f);
    }
    lock_.unlock(RL_INFO);
  }
  void remove() {
    lock_.lock(RL_INFO);
    callback_ = nullptr;
    lock_.unlock(RL_INFO);
  }

 private:
  mutable rl::atomic<bool> requested_{false};
  rl::mutex lock_;
  std::function<void()> callback_;
};

struct CheckedStopToken {
  StopState* state = nullptr;
  [[nodiscard]] bool stop_requested() const { return state != nullptr && state->requested(); }
};

template <class F>
class CheckedStopCallback {
 public:
  CheckedStopCallback(const CheckedStopToken& token, F f) : state_(token.state) {
    state_->add(std::move(f));
  }
  CheckedStopCallback(const CheckedStopCallback&) = delete;
  CheckedStopCallback& operator=(const CheckedStopCallback&) = delete;
  ~CheckedStopCallback() { state_->remove(); }

 private:
  StopState* state_;
};

struct CheckedTypes {
  template <class U>
  using Atomic = CheckedAtomic<U>;
  template <class U>
  using Copy = CheckedCopy<U>;
  template <class U>
  using Slot = CheckedSlot<U>;
  using Mutex = CheckedMutex;
  using CondVar = CheckedCondVar;
  using Clock = std::chrono::steady_clock;
  using StopToken = CheckedStopToken;
  template <class F>
  using StopCallback = CheckedStopCallback<F>;
  // One try before the sleep: each path to it is explored, and schedules stay
  // short.
  static constexpr int kYields = 1;
  // The fence pair as the checker's seq_cst fences, which is what either form
  // of the program's pair guarantees (StdBlockingQueueTypes says how).
  static bool asymmetric_fences() { return true; }
  static void publisher_fence(bool /*asymmetric*/,
                              std::source_location where = std::source_location::current()) {
    seq_cst_fence(where);
  }
  static void sleeper_fence(bool /*asymmetric*/,
                            std::source_location where = std::source_location::current()) {
    seq_cst_fence(where);
  }
  static void seq_cst_fence(const std::source_location& where) {
    if (!hit(Mutation::kNoFence, where)) {
      rl::atomic_thread_fence(rl::mo_seq_cst, info(where));
    }
  }
  static void yield() { rl::yield(1, RL_INFO); }
};

// The checker's alignment, as in the queue's check (its file says why).
template <std::size_t N>
using CheckedQueue =
    norvane::BasicBlockingSpscQueue<int, N, std::allocator<int>, CheckedTypes, rl::alignment>;

// A time-out the clock never reaches during a run: only the checker ends it.
constexpr auto kLong = std::chrono::hours(1);

// How the two sides wait.
enum class Way { kPlain, kInPlace, kTimed };

// Both sides waiting, more elements than slots: the producer pushes 1 to
// kCount, the consumer takes them in order. Plain: wait_push and wait_pop;
// in place: wait_emplace and wait_consume; timed: wait_push_for and
// wait_pop_for, tried again until they succeed, each failure leaving the queue
// and the element as they were.
template <std::size_t N, Way kWay, int kCount>
struct Waiting : rl::test_suite<Waiting<N, kWay, kCount>, 2> {
  std::optional<CheckedQueue<N>> queue;

  void before() { queue.emplace(); }

  void thread(unsigned id) {
    CheckedQueue<N>& q = *queue;
    for (int i = 1; i <= kCount; ++i) {
      if (id == 0) {
        if constexpr (kWay == Way::kPlain) {
          q.wait_push(i);
        } else if constexpr (kWay == Way::kInPlace) {
          q.wait_emplace(i);
        } else {
          while (!q.wait_push_for(i, kLong)) {
          }
        }
        continue;
      }
      int got = 0;
      if constexpr (kWay == Way::kPlain) {
        got = q.wait_pop();
      } else if constexpr (kWay == Way::kInPlace) {
        q.wait_consume([&got](int& v) { got = v; });
      } else {
        std::optional<int> one;
        while (!(one = q.wait_pop_for(kLong))) {
        }
        got = *one;
      }
      RL_ASSERT(got == i);
    }
  }

  void after() {
    RL_ASSERT(queue->empty());
    queue.reset();
  }
};

// Yields, which the random search takes as a hint to run the other thread: a
// stop request then often finds the other side asleep, the schedule in which a
// stop that wakes no one shows. Every other schedule is still explored.
void let_the_other_side_sleep() {
  for (int i = 0; i != 8; ++i) {
    rl::yield(1, RL_INFO);
  }
}

// A stop ends a side's wait: in StopConsumer the producer pushes kCount
// elements and then requests the stop, and the consumer, in wait_pop(token)
// until it returns empty, must have taken all of them by then, in order. In
// StopProducer the producer pushes with wait_push(token) into a queue of N
// until one returns false, and the consumer takes kCount and then requests the
// stop: every element pushed is there, in order, and the one refused is not.
template <std::size_t N, int kCount>
struct StopConsumer : rl::test_suite<StopConsumer<N, kCount>, 2> {
  std::optional<CheckedQueue<N>> queue;
  std::optional<StopState> stop;

  void before() {
    queue.emplace();
    stop.emplace();
  }

  void thread(unsigned id) {
    CheckedQueue<N>& q = *queue;
    if (id == 0) {
      for (int i = 1; i <= kCount; ++i) {
        q.wait_push(i);
      }
      let_the_other_side_sleep();
      stop->request_stop();
      return;
    }
    int next = 1;
    while (const std::optional<int> got = q.wait_pop(CheckedStopToken{&*stop})) {
      RL_ASSERT(*got == next);
      ++next;
    }
    // Empty only once stopped; an element pushed before the stop may still be
    // there, since the stop raced it: it comes next.
    RL_ASSERT(stop->requested());
    for (int v = 0; q.try_pop(v); ++next) {
      RL_ASSERT(v == next);
    }
    RL_ASSERT(next == kCount + 1);
  }

  void after() {
    queue.reset();
    stop.reset();
  }
};

template <std::size_t N, int kCount>
struct StopProducer : rl::test_suite<StopProducer<N, kCount>, 2> {
  std::optional<CheckedQueue<N>> queue;
  std::optional<StopState> stop;
  int pushed = 0;  // written by the producer, read in after()

  void before() {
    queue.emplace();
    stop.emplace();
    pushed = 0;
  }

  void thread(unsigned id) {
    CheckedQueue<N>& q = *queue;
    if (id == 0) {
      while (q.wait_push(pushed + 1, CheckedStopToken{&*stop})) {
        ++pushed;
      }
      RL_ASSERT(stop->requested());
      return;
    }
    for (int i = 1; i <= kCount; ++i) {
      RL_ASSERT(q.wait_pop() == i);
    }
    let_the_other_side_sleep();
    stop->request_stop();
  }

  void after() {
    CheckedQueue<N>& q = *queue;
    RL_ASSERT(pushed >= kCount && pushed <= kCount + static_cast<int>(N));
    for (int i = kCount + 1; i <= pushed; ++i) {
      int v = 0;
      RL_ASSERT(q.try_pop(v) && v == i);
    }
    RL_ASSERT(q.empty());
    queue.reset();
    stop.reset();
  }
};

using Case = norvane::model_check::Case<Mutation>;

template <class Suite>
bool simulate(rl::test_params& params) {
  for (auto& late : g_late) {
    late = nullptr;
  }
  rl::simulate<Suite>(params);
  return params.test_result == rl::test_result_success;
}

constexpr Mutation kNone{};

using Plain1 = Waiting<1, Way::kPlain, 3>;
using Plain3 = Waiting<3, Way::kPlain, 5>;
using InPlace1 = Waiting<1, Way::kInPlace, 3>;
using Timed1 = Waiting<1, Way::kTimed, 2>;
using Timed3 = Waiting<3, Way::kTimed, 4>;
using StopsConsumer = StopConsumer<1, 2>;
using StopsProducer = StopProducer<1, 2>;
using StopsProducer3 = StopProducer<3, 1>;

// Each name opens with its group, "waits:", "stops:" or "mutant:", which the
// test suite runs as a test each (tests/verify/CMakeLists.txt).
const Case kCases[] = {
    {"waits: wait_push and wait_pop, capacity 1", kNone, simulate<Plain1>, false},
    {"waits: wait_push and wait_pop, capacity 3", kNone, simulate<Plain3>, false},
    {"waits: wait_emplace and wait_consume, capacity 1", kNone, simulate<InPlace1>, false},
    {"waits: timed, capacity 1", kNone, simulate<Timed1>, false},
    {"waits: timed, capacity 3", kNone, simulate<Timed3>, false},
    {"stops: a stop ends the consumer's wait, capacity 1", kNone, simulate<StopsConsumer>, false},
    {"stops: a stop ends the producer's wait, capacity 1", kNone, simulate<StopsProducer>, false},
    {"stops: a stop ends the producer's wait, capacity 3", kNone, simulate<StopsProducer3>, false},
    // Without either fence, the publisher's load of the word may read the
    // value from before the sleeper's store while the sleeper's re-check reads
    // the counter from before the publisher's: the sleeper sleeps on an
    // element or room that is there, and nobody wakes it.
    {"mutant: publisher's fence before reading the sleeper's word removed",
     {"::publish(", Mutation::kNoFence},
     simulate<Plain1>,
     true},
    {"mutant: sleeper's fence before its re-check removed",
     {"::sleep_unless(", Mutation::kNoFence},
     simulate<Plain1>,
     true},
    // The publisher may then read the word between the re-check and the store.
    // Each mutant's failure is the checker's deadlock report: the sleeper is
    // blocked for good once the other side is done.
    {"mutant: sleeper's word written after its re-check",
     {"::sleep_unless(", Mutation::kLateStore},
     simulate<Plain1>,
     true},
    {"mutant: a wake skipped", {"::wake(", Mutation::kNoNotify}, simulate<Plain1>, true},
    {"mutant: a wake skipped, capacity 3",
     {"::wake(", Mutation::kNoNotify},
     simulate<Plain3>,
     true},
    // A stop request whose callback takes the mutex but notifies no one: the
    // sleeper read the token before the request and sleeps on.
    {"mutant: a stop not woken, consumer",
     {"::notify_stop(", Mutation::kNoNotify},
     simulate<StopsConsumer>,
     true},
    {"mutant: a stop not woken, producer",
     {"::notify_stop(", Mutation::kNoNotify},
     simulate<StopsProducer>,
     true},
};

}  // namespace

// As the queue's check (model_check.hpp has the flags).
int main(int argc, char** argv) {
  return norvane::model_check::run("blocking_queue_model_check", std::span<const Case>{kCases},
                                   g_mutation, g_changed, argc, argv);
}
