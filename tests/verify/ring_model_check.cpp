// Memory-model check of the SPSC ring and of the completion protocol.
//
// The ring checked here is the program's own BasicSpscRing, instantiated with
// atomics and slots from the checker, so every schedule and every weak-memory
// outcome the checker explores runs the very code the program runs. Slots are
// checked variables: a slot write that is not ordered before the read of the
// same slot (or the other way round) is reported as a data race. The three
// stages' loops run as they are too, on checked rings and flags: the memory
// stage's with three ticks and a sleep that only gives way to the other threads.
//
// Built as C++20: in C++23 the checker's own allocator inherits the standard
// allocator's allocate_at_least, which allocates with operator new while the
// checker frees with free().
//
// Mutants: the checked atomic can weaken chosen orders to relaxed, picked by the
// function they occur in (a ring member or a stage's loop), without touching the
// program's source: the access's source location names its function. A stage's
// loop holds one flag load or one flag store of its own, the ring's accesses
// being in the ring's members, so "the loads of decision_stage_loop" is its
// acquire load of producer_done and nothing else. Each mutant states whether the
// checker must catch it; a mutant that the checker does not catch, a mutant that
// weakened nothing (its function renamed or its access moved), or a sound
// configuration that the checker flags, fails the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <source_location>
#include <span>
#include <string_view>

#include "app/pipeline.hpp"
#include "core/log.hpp"
#include "core/spsc_ring.hpp"
#include "decision/decision_stage.hpp"
#include "input/input_event.hpp"
#include "perception/game_state.hpp"
#include "perception/memory_stage.hpp"

#include "model_check.hpp"  // last: see there

namespace {

// Which orders the checked atomics weaken to relaxed in this run.
struct Mutation {
  // A piece of the function's name, its opening parenthesis included so that it
  // names one function: "::try_push(", "::try_pop(", "::size(",
  // "memory_stage_loop(", "decision_stage_loop(", "input_executor_loop("; empty
  // for none.
  std::string_view function;
  bool loads = false;   // weaken the acquire loads in that function
  bool stores = false;  // weaken the release stores in that function
};

// Set once before each simulation and only read during it, so every schedule of
// one simulation sees the same value.
Mutation g_mutation;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// How many accesses the mutation has weakened in this simulation: 0 after a
// mutant's run means it checked the sound program. The checker runs every
// thread on fibers of this one thread, so a plain counter is exact.
std::uint64_t g_weakened = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool weakened(const std::source_location& where, bool is_load) {
  const Mutation& m = g_mutation;
  const bool hit =
      !m.function.empty() &&
      std::string_view{where.function_name()}.find(m.function) != std::string_view::npos &&
      (is_load ? m.loads : m.stores);
  g_weakened += hit ? 1 : 0;
  return hit;
}

using norvane::model_check::info;
using norvane::model_check::to_rl;

// The std::atomic interface that the ring uses, on the checker's atomic.
template <class U>
class CheckedAtomic {
 public:
  CheckedAtomic(U value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  U load(std::memory_order mo, std::source_location where = std::source_location::current()) const {
    if (weakened(where, true)) {
      mo = std::memory_order_relaxed;
    }
    return value_(info(where)).load(to_rl(mo));
  }

  void store(U value, std::memory_order mo,
             std::source_location where = std::source_location::current()) {
    if (weakened(where, false)) {
      mo = std::memory_order_relaxed;
    }
    value_(info(where)).store(value, to_rl(mo));
  }

 private:
  rl::atomic<U> value_;
};

// A slot whose every read and write the checker watches for races.
template <class T>
class CheckedSlot {
 public:
  CheckedSlot() : value_(T{}) {}
  CheckedSlot(const CheckedSlot&) = delete;

  CheckedSlot& operator=(const T& value) {
    value_(RL_INFO) = value;
    return *this;
  }
  operator T() const { return value_(RL_INFO).load(); }  // NOLINT(google-explicit-constructor)

 private:
  rl::var<T> value_;
};

struct CheckedTypes {
  template <class U>
  using Atomic = CheckedAtomic<U>;
  template <class U>
  using Slot = CheckedSlot<U>;
};

template <class T, std::size_t N>
using CheckedRing = norvane::BasicSpscRing<T, N, CheckedTypes>;

void spin() { rl::yield(1, RL_INFO); }

// One producer, one consumer, more elements than slots: the ring runs full and
// empty in turn. The consumer checks order and bounds on every answer.
template <std::size_t N, int Count>
struct RingFifo : rl::test_suite<RingFifo<N, Count>, 2> {
  CheckedRing<int, N> ring;

  void thread(unsigned id) {
    if (id == 0) {
      for (int i = 1; i <= Count; ++i) {
        while (!ring.try_push(i)) {
          spin();
        }
      }
      return;
    }
    for (int expect = 1; expect <= Count;) {
      RL_ASSERT(ring.size() <= N);
      int v = 0;
      if (ring.try_pop(v)) {
        RL_ASSERT(v == expect);
        ++expect;
      } else {
        RL_ASSERT(v == 0);
        spin();
      }
    }
  }
};

// The orders in which a stage may read its upstream flag and test for empty.
// Reading them the other way round is another loop, not a weaker order of the
// same one, so the checked atomics cannot make it of the program's loops: the
// two wrong orders are mutants of the model below, checked beside its sound form.
enum class Order {
  kFlagFirst,  // the program's: flag, then pop (decision), flag, then size (executor)
  kPopFirst,   // the decision stage pops, then loads producer_done
  kSizeFirst,  // the executor reads the size, then loads decision_done
};

// A model of the completion protocol of the three stages, over two rings: the
// memory stage raises producer_done after its last push; the decision stage
// loads the flag before each pop and stops on "flag seen, then empty", then
// raises decision_done; the executor leaves on "flag seen, then size 0". Every
// element must come out of the executor. The other two orders each test for
// empty before loading the flag that says nothing more will come, which can
// leave an element behind: the last push lands between the two reads.
template <Order kOrder>
struct CompletionProtocol : rl::test_suite<CompletionProtocol<kOrder>, 3> {
  static constexpr int kTicks = 3;
  CheckedRing<int, 2> perception_ring;
  CheckedRing<int, 2> input_ring;
  rl::atomic<bool> producer_done{false};
  rl::atomic<bool> decision_done{false};
  rl::var<int> executed{0};

  void memory_stage() {
    for (int i = 1; i <= kTicks; ++i) {
      while (!perception_ring.try_push(i)) {
        spin();
      }
    }
    producer_done(RL_INFO).store(true, rl::mo_release);
  }

  // Pops into `gs`; true when the stage may end, with `gs` untouched.
  bool decision_may_end(int& gs) {
    if constexpr (kOrder == Order::kPopFirst) {
      const bool popped = perception_ring.try_pop(gs);
      const bool finished = producer_done(RL_INFO).load(rl::mo_acquire);
      return !popped && finished;
    } else {
      const bool finished = producer_done(RL_INFO).load(rl::mo_acquire);
      return !perception_ring.try_pop(gs) && finished;
    }
  }

  void decision_stage() {
    for (;;) {
      int gs = 0;
      if (decision_may_end(gs)) {
        break;
      }
      if (gs == 0) {
        spin();
        continue;
      }
      while (!input_ring.try_push(gs * 10)) {
        spin();
      }
    }
    decision_done(RL_INFO).store(true, rl::mo_release);
  }

  bool executor_may_leave() {
    if constexpr (kOrder == Order::kSizeFirst) {
      const bool empty = input_ring.size() == 0;
      return empty && decision_done(RL_INFO).load(rl::mo_acquire);
    } else {
      return decision_done(RL_INFO).load(rl::mo_acquire) && input_ring.size() == 0;
    }
  }

  void input_executor() {
    int count = 0;
    while (!executor_may_leave()) {
      int ev = 0;
      if (!input_ring.try_pop(ev)) {
        spin();
        continue;
      }
      ++count;
      RL_ASSERT(ev == count * 10);
    }
    executed(RL_INFO) = count;
  }

  void thread(unsigned id) {
    switch (id) {
      case 0: memory_stage(); break;
      case 1: decision_stage(); break;
      default: input_executor(); break;
    }
  }

  void after() { RL_ASSERT(executed(RL_INFO) == kTicks); }
};

}  // namespace

namespace norvane {
// For the checker's failure histories, which print the values of checked slots.
std::ostream& operator<<(std::ostream& out, const InputEvent& ev) {
  return out << "InputEvent{" << static_cast<int>(ev.kind) << ", " << payload_text(ev) << "}";
}
}  // namespace norvane

namespace {

// The program's own three loops on checked rings and flags: the memory stage
// pushes three real snapshots through a ring of two, the decision stage decides
// and encodes each, the executor pops and counts the events. Every snapshot
// must come out as one executed event.
struct ProgramStages : rl::test_suite<ProgramStages, 3> {
  static constexpr std::int32_t kTicks = 3;
  using SnapshotRing = CheckedRing<norvane::SnapshotPtr, 2>;
  SnapshotRing perception_ring;
  CheckedRing<norvane::InputEvent, 2> input_ring;
  CheckedAtomic<bool> producer_done{false};
  CheckedAtomic<bool> decision_done{false};
  rl::var<int> executed{0};

  // The program's ticks are a sleep apart; here a sleep only lets the other
  // threads run, in whatever order the checker picks.
  static void sleep_for(std::chrono::milliseconds /*interval*/) { spin(); }

  void thread(unsigned id) {
    switch (id) {
      case 0:
        norvane::memory_stage_loop<SnapshotRing, CheckedAtomic<bool>, void (*)(),
                                   void (*)(std::chrono::milliseconds), norvane::NoProbe, kTicks>(
            perception_ring, producer_done, spin, sleep_for);
        break;
      case 1:
        norvane::decision_stage_loop(perception_ring, producer_done, input_ring, decision_done,
                                     spin);
        break;
      default:
        executed(RL_INFO) = norvane::input_executor_loop(input_ring, decision_done, spin);
        break;
    }
  }

  void after() { RL_ASSERT(executed(RL_INFO) == kTicks); }
};

using Case = norvane::model_check::Case<Mutation>;

template <class Suite>
bool simulate(rl::test_params& params) {
  rl::simulate<Suite>(params);
  return params.test_result == rl::test_result_success;
}

constexpr Mutation kNone{};

using Fifo2 = RingFifo<2, 5>;
using Fifo4 = RingFifo<4, 7>;

const Case kCases[] = {
    {"fifo, capacity 2", kNone, simulate<Fifo2>, false},
    {"fifo, capacity 4", kNone, simulate<Fifo4>, false},
    {"completion protocol, flag then pop/size", kNone,
     simulate<CompletionProtocol<Order::kFlagFirst>>, false},
    {"mutant: completion protocol, pop then flag", kNone,
     simulate<CompletionProtocol<Order::kPopFirst>>, true},
    {"mutant: completion protocol, size then flag", kNone,
     simulate<CompletionProtocol<Order::kSizeFirst>>, true},
    {"the program's three stages", kNone, simulate<ProgramStages>, false},
    {"mutant: same, try_pop loads head relaxed",
     {"::try_pop(", true, false},
     simulate<ProgramStages>,
     true},
    // The flags' orders, each weakened in the program's own loop. Each pairs
    // one release with one acquire; without either, a stage that sees its
    // upstream flag may still read the ring's head from before the last push.
    {"mutant: memory stage stores producer_done relaxed",
     {"memory_stage_loop(", false, true},
     simulate<ProgramStages>,
     true},
    {"mutant: decision stage loads producer_done relaxed",
     {"decision_stage_loop(", true, false},
     simulate<ProgramStages>,
     true},
    {"mutant: decision stage stores decision_done relaxed",
     {"decision_stage_loop(", false, true},
     simulate<ProgramStages>,
     true},
    {"mutant: executor loads decision_done relaxed",
     {"input_executor_loop(", true, false},
     simulate<ProgramStages>,
     true},
    {"mutant: try_push loads tail relaxed", {"::try_push(", true, false}, simulate<Fifo2>, true},
    {"mutant: try_push stores head relaxed", {"::try_push(", false, true}, simulate<Fifo2>, true},
    {"mutant: try_pop loads head relaxed", {"::try_pop(", true, false}, simulate<Fifo2>, true},
    {"mutant: try_pop stores tail relaxed", {"::try_pop(", false, true}, simulate<Fifo2>, true},
    // size() is only ever called by the consumer: its own tail needs no order,
    // and the head it reads is never used to reach a slot. With both loads
    // relaxed the ring and the protocol must still pass.
    {"size loads relaxed (not observable)", {"::size(", true, false}, simulate<Fifo2>, false},
    {"size loads relaxed, the program's stages",
     {"::size(", true, false},
     simulate<ProgramStages>,
     false},
};

}  // namespace

// model_check.hpp has the flags; --deep is `make model-check`, whose
// time docs/ARCHITECTURE.md gives the command for.
int main(int argc, char** argv) {
  // The executor logs each event; thousands of schedules need none of it.
  norvane::min_level.store(norvane::LogLevel::Error, std::memory_order_relaxed);
  return norvane::model_check::run("ring_model_check", std::span<const Case>{kCases}, g_mutation,
                                   g_weakened, argc, argv);
}
