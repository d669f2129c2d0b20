// Memory-model check of the SPSC queue of objects.
//
// The queue checked here is the program's own BasicSpscQueue, instantiated with
// atomics, side copies and slots from the checker, so every schedule and every
// weak-memory outcome the checker explores runs the code that users run. A side
// copy of a counter is a checked variable: an access by the other side that is
// not ordered with it is a data race. A slot records its element's lifecycle in
// a checked variable that every construction, access and destruction reads and
// writes, so a construction into a slot that is not ordered after the
// consumer's last access to it, or a read not ordered after the construction,
// is a data race; a read before the construction or after the destruction, a
// second construction or destruction, and an element left alive when the queue
// is gone are assertions of their own.
//
// Built as C++20, as the ring's check is and for the same reason (the checker's
// allocator; see that file's opening comment). The run-time form allocates its
// slots through std::allocator, whose operator new and delete are the checker's
// own while it runs: the queues here space their lines by the checker's
// alignment, 16 bytes, so that the allocation is an ordinary one that the
// checker tracks (a wider one would go to the aligned operator new, which the
// checker does not replace), and the build turns sized deallocation off for this
// file, since the checker replaces the unsized operator delete alone. An
// allocation the queue does not free is then a leak the checker reports.
//
// Mutants: the checked atomic weakens chosen orders to relaxed, or makes a
// refresh hand back what it read the first time, picked by the function the
// access is in, without touching the queue's source. The pushes share their
// step, emplace_back, whose template argument names the public member (clang
// prints it in the function's name as "Call::kPushCopy," and so on: the comma
// keeps one member's key from naming another); the single pops, front() and
// pop() share find_oldest, which loads head, and release_oldest, which stores
// tail, whose names end in their argument, "Call::kPop]"; the bulk calls load in
// their own body and store in PublishOnExit's destructor, whose name ends in its
// argument too, "Call::kPushN]". Each mutant states whether the
// checker must catch it; a mutant the checker does not catch, a mutant that
// changed nothing (its key no longer in a function's name, or its access
// moved), or a sound case that the checker flags, fails the program.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <utility>

#include <norvane/spsc_queue.hpp>

#include "model_check.hpp"  // last: see there

namespace {

// What the checked atomics change in this run.
struct Mutation {
  // A piece of the function's name that names one function (see the file's
  // opening comment); empty for none.
  std::string_view function;
  bool loads = false;   // weaken the acquire loads in that function to relaxed
  bool stores = false;  // weaken the release stores in that function to relaxed
  // The acquire loads in that function return what they returned the first
  // time, as if the side never refreshed its copy again.
  bool stale = false;
};

// Set once before each simulation and only read during it, so every schedule of
// one simulation sees the same value.
Mutation g_mutation;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// How many accesses the mutation has changed in this simulation: 0 after a
// mutant's run means it checked the sound queue. The checker runs every thread
// on fibers of this one thread, so plain counters are exact.
std::uint64_t g_mutated = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool mutated(const std::source_location& where, bool is_load, std::memory_order mo) {
  const Mutation& m = g_mutation;
  const bool hit =
      !m.function.empty() &&
      std::string_view{where.function_name()}.find(m.function) != std::string_view::npos &&
      (is_load ? (m.loads || m.stale) && mo == std::memory_order_acquire
               : m.stores && mo == std::memory_order_release);
  g_mutated += hit ? 1 : 0;
  return hit;
}

using norvane::model_check::CheckedCopy;
using norvane::model_check::CheckedSlot;
using norvane::model_check::info;
using norvane::model_check::to_rl;

// The std::atomic interface that the queue uses, on the checker's atomic.
template <class U>
class CheckedAtomic {
 public:
  CheckedAtomic(U value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  U load(std::memory_order mo, std::source_location where = std::source_location::current()) const {
    if (!mutated(where, true, mo)) {
      return value_(info(where)).load(to_rl(mo));
    }
    if (!g_mutation.stale) {
      return value_(info(where)).load(rl::mo_relaxed);
    }
    // One function's acquire loads of one counter: the refresh of one side's copy.
    if (!seen_) {
      seen_ = value_(info(where)).load(to_rl(mo));
    }
    return *seen_;
  }

  void store(U value, std::memory_order mo,
             std::source_location where = std::source_location::current()) {
    if (mutated(where, false, mo)) {
      mo = std::memory_order_relaxed;
    }
    value_(info(where)).store(value, to_rl(mo));
  }

 private:
  rl::atomic<U> value_;
  mutable std::optional<U> seen_;
};

struct CheckedTypes {
  template <class U>
  using Atomic = CheckedAtomic<U>;
  template <class U>
  using Copy = CheckedCopy<U>;
  template <class U>
  using Slot = CheckedSlot<U>;
};

// See the file's opening comment.
constexpr std::size_t kSpacing = rl::alignment;

template <class T, std::size_t N>
using CheckedQueue = norvane::BasicSpscQueue<T, N, std::allocator<T>, CheckedTypes, kSpacing>;

// The elements alive, over every queue and local of one schedule.
int g_live = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// An element that counts its live objects, so that an element the queue never
// destroys, or destroys twice, shows in the count.
struct Counted {
  explicit Counted(int v) : value(v) { ++g_live; }
  Counted(const Counted& other) : value(other.value) { ++g_live; }
  Counted(Counted&& other) noexcept : value(other.value) { ++g_live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) noexcept = default;
  ~Counted() { --g_live; }
  int value;
};

int value_of(int v) { return v; }
int value_of(const Counted& c) { return c.value; }

void spin() { rl::yield(1, RL_INFO); }

// A queue of the fixed form, or of the run-time form with a capacity of N.
template <class Queue, std::size_t N>
void make(std::optional<Queue>& queue) {
  if constexpr (requires { Queue::kCapacity; }) {
    queue.emplace();
  } else {
    queue.emplace(N);
  }
}

// How the producer pushes and how the consumer pops.
enum class Push { kCopy, kMove, kEmplace, kBulk };
enum class Pop { kPop, kValue, kConsume, kFront, kBulk };
constexpr std::size_t kBatch = 2;  // the most a bulk call moves at once

// One producer, one consumer, more elements than slots: the queue runs full and
// empty in turn and its counters wrap around its slots. The consumer checks the
// order of the elements; with kAsk each side also asks empty() before each call
// and holds it to its word (from the consumer, not empty means the next pop
// succeeds; from the producer, empty means the next push does). The consumer
// leaves kLeft elements behind for the queue's destructor. Once both are done,
// the queue is destroyed and no element may be left alive.
template <class T, std::size_t N, Push kPush, Pop kPop, int kCount, bool kDynamic = false,
          bool kAsk = false, int kLeft = 0>
struct Fifo : rl::test_suite<Fifo<T, N, kPush, kPop, kCount, kDynamic, kAsk, kLeft>, 2> {
  using Queue = CheckedQueue<T, kDynamic ? std::dynamic_extent : N>;
  std::optional<Queue> queue;

  void before() {
    g_live = 0;
    make<Queue, N>(queue);
  }

  // Pushes the elements from `next` on; how many it pushed.
  int push(int next) {
    Queue& q = queue.value();
    if constexpr (kPush == Push::kCopy) {
      const T value{next};
      return q.try_push(value) ? 1 : 0;
    } else if constexpr (kPush == Push::kMove) {
      T value{next};
      return q.try_push(std::move(value)) ? 1 : 0;
    } else if constexpr (kPush == Push::kEmplace) {
      return q.try_emplace(next) ? 1 : 0;
    } else {
      const T values[kBatch] = {T{next}, T{next + 1}};
      const auto count = std::min<std::size_t>(kBatch, static_cast<std::size_t>(kCount + 1 - next));
      return static_cast<int>(q.try_push_n(values, count));
    }
  }

  // Pops the elements from `expect` on, checking each; how many it popped.
  int pop(int expect, int last) {
    Queue& q = queue.value();
    if constexpr (kPop == Pop::kPop) {
      T out{0};
      if (!q.try_pop(out)) {
        RL_ASSERT(value_of(out) == 0);
        return 0;
      }
      RL_ASSERT(value_of(out) == expect);
      return 1;
    } else if constexpr (kPop == Pop::kValue) {
      const std::optional<T> out = q.try_pop();
      if (!out) {
        return 0;
      }
      RL_ASSERT(value_of(*out) == expect);
      return 1;
    } else if constexpr (kPop == Pop::kFront) {
      // A look, then another that must find the same element, then the pop.
      const T* oldest = q.front();
      if (oldest == nullptr) {
        return 0;
      }
      RL_ASSERT(value_of(*oldest) == expect && q.front() == oldest);
      q.pop();
      return 1;
    } else if constexpr (kPop == Pop::kConsume) {
      int got = 0;
      if (!q.try_consume([&got](T& oldest) { got = value_of(oldest); })) {
        return 0;
      }
      RL_ASSERT(got == expect);
      return 1;
    } else {
      T outs[kBatch] = {T{0}, T{0}};
      const auto count = std::min<std::size_t>(kBatch, static_cast<std::size_t>(last + 1 - expect));
      const auto n = static_cast<int>(q.try_pop_n(outs, count));
      for (int i = 0; i != n; ++i) {
        RL_ASSERT(value_of(outs[i]) == expect + i);
      }
      return n;
    }
  }

  void thread(unsigned id) {
    if (id == 0) {
      for (int next = 1; next <= kCount;) {
        const bool room = kAsk && queue.value().empty();
        const int pushed = push(next);
        RL_ASSERT(pushed != 0 || !room);
        RL_ASSERT(!kAsk || queue.value().size() <= N);
        if (pushed == 0) {
          spin();
        }
        next += pushed;
      }
      return;
    }
    constexpr int kLast = kCount - kLeft;
    for (int expect = 1; expect <= kLast;) {
      const bool held = kAsk && !queue.value().empty();
      const int popped = pop(expect, kLast);
      RL_ASSERT(popped != 0 || !held);
      if (popped == 0) {
        spin();
      }
      expect += popped;
    }
  }

  void after() {
    queue.reset();
    RL_ASSERT(g_live == 0);
  }
};

// The producer fills the queue and the consumer empties it, by turns that a flag
// hands over, so each turn opens with the side's copy of the other's counter
// saying the opposite of the truth, full to the producer and empty to the
// consumer: the turn's first call must refresh it. Each turn fills or empties
// the queue exactly: N pushes succeed and the next fails, N pops succeed and the
// next fails.
template <class T, std::size_t N, bool kDynamic = false>
struct Turns : rl::test_suite<Turns<T, N, kDynamic>, 2> {
  using Queue = CheckedQueue<T, kDynamic ? std::dynamic_extent : N>;
  static constexpr int kRounds = 2;
  static constexpr int kN = static_cast<int>(N);
  std::optional<Queue> queue;
  rl::atomic<int> turn{0};

  void before() {
    g_live = 0;
    make<Queue, N>(queue);
  }

  void wait_for(int t) {
    while (turn(RL_INFO).load(rl::mo_acquire) != t) {
      spin();
    }
  }

  void thread(unsigned id) {
    Queue& q = queue.value();
    for (int round = 0; round != kRounds; ++round) {
      const int first = (round * kN) + 1;
      if (id == 0) {
        wait_for(2 * round);
        for (int i = first; i != first + kN; ++i) {
          RL_ASSERT(q.try_push(T{i}));
        }
        RL_ASSERT(!q.try_push(T{0}));  // full after N pushes, not N - 1
        turn(RL_INFO).store((2 * round) + 1, rl::mo_release);
      } else {
        wait_for((2 * round) + 1);
        for (int i = first; i != first + kN; ++i) {
          T out{0};
          RL_ASSERT(q.try_pop(out) && value_of(out) == i);
        }
        T out{0};
        RL_ASSERT(!q.try_pop(out));
        turn(RL_INFO).store((2 * round) + 2, rl::mo_release);
      }
    }
  }

  void after() {
    queue.reset();
    RL_ASSERT(g_live == 0);
  }
};

using Case = norvane::model_check::Case<Mutation>;

template <class Suite>
bool simulate(rl::test_params& params) {
  rl::simulate<Suite>(params);
  return params.test_result == rl::test_result_success;
}

constexpr Mutation kNone{};

// Capacity 3 in 4 slots, 6 elements: the producer reuses slots the consumer has
// emptied, and the counters pass the slot count.
using PushPop = Fifo<int, 3, Push::kCopy, Pop::kPop, 6>;
using MovePop = Fifo<int, 3, Push::kMove, Pop::kPop, 6>;
using EmplaceConsume = Fifo<int, 3, Push::kEmplace, Pop::kConsume, 6>;
using PushPopValue = Fifo<Counted, 3, Push::kMove, Pop::kValue, 6, false, false, 1>;
using FrontPop = Fifo<Counted, 3, Push::kCopy, Pop::kFront, 6, true, false, 1>;
using Bulk = Fifo<int, 3, Push::kBulk, Pop::kBulk, 6>;
using Asking = Fifo<int, 3, Push::kCopy, Pop::kPop, 6, false, true>;
using Counting = Fifo<Counted, 3, Push::kMove, Pop::kConsume, 6, false, false, 2>;
using DynamicCounting = Fifo<Counted, 3, Push::kEmplace, Pop::kPop, 6, true, false, 2>;
using DynamicBulk = Fifo<Counted, 3, Push::kBulk, Pop::kBulk, 6, true>;

// Each name opens with its suite, "fifo:" or "turns:", or with "mutant:": the
// test suite runs the three groups as three tests (tests/verify/CMakeLists.txt).
const Case kCases[] = {
    {"fifo: push (const&) and pop, capacity 3", kNone, simulate<PushPop>, false},
    {"fifo: push (&&) and pop, capacity 3", kNone, simulate<MovePop>, false},
    {"fifo: emplace and consume, capacity 3", kNone, simulate<EmplaceConsume>, false},
    {"fifo: push and try_pop by value, counted, one left", kNone, simulate<PushPopValue>, false},
    {"fifo: front and pop, run-time capacity 3, counted, one left", kNone, simulate<FrontPop>,
     false},
    {"fifo: push_n and pop_n, capacity 3", kNone, simulate<Bulk>, false},
    {"fifo: empty() and size() held to their word", kNone, simulate<Asking>, false},
    {"fifo: counted elements, two left to the destructor", kNone, simulate<Counting>, false},
    {"fifo: run-time capacity 3, counted, two left", kNone, simulate<DynamicCounting>, false},
    {"fifo: run-time capacity 3, push_n and pop_n", kNone, simulate<DynamicBulk>, false},
    {"turns: copies refreshed at full and at empty, capacity 3", kNone, simulate<Turns<int, 3>>,
     false},
    {"turns: copies refreshed, run-time capacity 1", kNone, simulate<Turns<Counted, 1, true>>,
     false},
    // Each release store and each acquire load, weakened where it is written.
    // Without the acquire, the producer constructs into a slot whose last
    // destruction it has not seen, or the consumer reads one whose construction
    // it has not; without the release, the other side's acquire has nothing to
    // pair with. The checker reports each as a race on the slot.
    {"mutant: try_push (const&) loads tail relaxed",
     {"Call::kPushCopy,", true, false},
     simulate<PushPop>,
     true},
    {"mutant: try_push (const&) stores head relaxed",
     {"Call::kPushCopy,", false, true},
     simulate<PushPop>,
     true},
    {"mutant: try_push (&&) loads tail relaxed",
     {"Call::kPushMove,", true, false},
     simulate<MovePop>,
     true},
    {"mutant: try_push (&&) stores head relaxed",
     {"Call::kPushMove,", false, true},
     simulate<MovePop>,
     true},
    {"mutant: try_emplace loads tail relaxed",
     {"Call::kEmplace,", true, false},
     simulate<EmplaceConsume>,
     true},
    {"mutant: try_emplace stores head relaxed",
     {"Call::kEmplace,", false, true},
     simulate<EmplaceConsume>,
     true},
    {"mutant: try_push_n loads tail relaxed", {"::try_push_n(", true, false}, simulate<Bulk>, true},
    {"mutant: try_push_n stores head relaxed",
     {"Call::kPushN]", false, true},
     simulate<Bulk>,
     true},
    {"mutant: try_pop loads head relaxed", {"Call::kPop]", true, false}, simulate<PushPop>, true},
    {"mutant: try_pop stores tail relaxed", {"Call::kPop]", false, true}, simulate<PushPop>, true},
    {"mutant: try_pop () loads head relaxed",
     {"Call::kPopValue]", true, false},
     simulate<PushPopValue>,
     true},
    {"mutant: try_pop () stores tail relaxed",
     {"Call::kPopValue]", false, true},
     simulate<PushPopValue>,
     true},
    {"mutant: try_consume loads head relaxed",
     {"Call::kConsume]", true, false},
     simulate<EmplaceConsume>,
     true},
    {"mutant: try_consume stores tail relaxed",
     {"Call::kConsume]", false, true},
     simulate<EmplaceConsume>,
     true},
    {"mutant: front loads head relaxed", {"Call::kFront]", true, false}, simulate<FrontPop>, true},
    {"mutant: pop stores tail relaxed",
     {"Call::kPopFront]", false, true},
     simulate<FrontPop>,
     true},
    {"mutant: try_pop_n loads head relaxed", {"::try_pop_n(", true, false}, simulate<Bulk>, true},
    {"mutant: try_pop_n stores tail relaxed", {"Call::kPopN]", false, true}, simulate<Bulk>, true},
    // A copy that is never refreshed again is behind, never ahead, so it never
    // lets a side reach a slot out of turn: it stops the side for good. In the
    // Fifo both sides then spin until the checker calls it a livelock; in the
    // turns, the push or pop that opens a turn fails and its assertion does.
    {"mutant: push's refresh of tail skipped",
     {"::emplace_back(", false, false, true},
     simulate<PushPop>,
     true},
    {"mutant: pop's refresh of head skipped",
     {"::find_oldest(", false, false, true},
     simulate<PushPop>,
     true},
    {"mutant: push's refresh of tail skipped, by turns",
     {"::emplace_back(", false, false, true},
     simulate<Turns<int, 3>>,
     true},
    {"mutant: pop's refresh of head skipped, by turns",
     {"::find_oldest(", false, false, true},
     simulate<Turns<int, 3>>,
     true},
    // size() reaches no slot, and what empty() promises holds with relaxed loads
    // too: a push or pop that follows a relaxed load of the other counter loads
    // it again with acquire, which cannot read an older value than the relaxed
    // load did. Both loads relaxed must still pass.
    {"fifo: size loads relaxed (not observable)",
     {"::size(", true, false},
     simulate<Asking>,
     false},
};

}  // namespace

// As the ring's check (model_check.hpp has the flags).
int main(int argc, char** argv) {
  return norvane::model_check::run("queue_model_check", std::span<const Case>{kCases}, g_mutation,
                                   g_mutated, argc, argv);
}
