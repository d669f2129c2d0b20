// Memory-model check of the SPSC ring and of the completion protocol.
//
// The ring checked here is the program's own BasicSpscRing, instantiated with
// atomics and slots from the checker, so every schedule and every weak-memory
// outcome the checker explores runs the very code the program runs. Slots are
// checked variables: a slot write that is not ordered before the read of the
// same slot (or the other way round) is reported as a data race. The decision
// stage's and the executor's loops run as they are too, on checked rings and
// flags.
//
// Built as C++20: in C++23 the checker's own allocator inherits the standard
// allocator's allocate_at_least, which allocates with operator new while the
// checker frees with free().
//
// Mutants: the checked atomic can weaken chosen orders to relaxed, picked by the
// ring member they occur in, without touching the ring's source. Each mutant
// states whether the checker must catch it; a mutant that the checker does not
// catch, or a sound configuration that it flags, fails the program.

#include <cstddef>
#include <cstdio>
#include <source_location>
#include <sstream>
#include <string_view>

#include "app/pipeline.hpp"
#include "core/log.hpp"
#include "core/spsc_ring.hpp"
#include "decision/decision_stage.hpp"
#include "input/input_event.hpp"
#include "perception/game_state.hpp"

// Last, and its keyword and memory-order macros taken back at once: they would
// rewrite the standard library's own declarations and the code below.
#include <relacy/relacy.hpp>  // IWYU pragma: keep
#undef memory_order_relaxed
#undef memory_order_consume
#undef memory_order_acquire
#undef memory_order_release
#undef memory_order_acq_rel
#undef memory_order_seq_cst
#undef new
#undef delete
#undef malloc
#undef calloc
#undef realloc
#undef free

namespace {

// Which orders the checked atomics weaken to relaxed in this run.
struct Mutation {
  std::string_view member;  // "::try_push(", "::try_pop(" or "::size(", empty for none
  bool loads = false;       // weaken acquire loads in that member
  bool stores = false;      // weaken release stores in that member
};

// Set once before each simulation and only read during it, so every schedule of
// one simulation sees the same value.
Mutation g_mutation;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool weakened(const std::source_location& where, bool is_load) {
  const Mutation& m = g_mutation;
  return !m.member.empty() &&
         std::string_view{where.function_name()}.find(m.member) != std::string_view::npos &&
         (is_load ? m.loads : m.stores);
}

rl::memory_order to_rl(std::memory_order mo) {
  switch (mo) {
    case std::memory_order_relaxed: return rl::mo_relaxed;
    case std::memory_order_consume: return rl::mo_consume;
    case std::memory_order_acquire: return rl::mo_acquire;
    case std::memory_order_release: return rl::mo_release;
    case std::memory_order_acq_rel: return rl::mo_acq_rel;
    case std::memory_order_seq_cst: return rl::mo_seq_cst;
  }
  return rl::mo_seq_cst;
}

rl::debug_info info(const std::source_location& where) {
  return {where.function_name(), where.file_name(), static_cast<unsigned>(where.line())};
}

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

// The completion protocol of the three stages, over two rings: the memory stage
// raises producer_done after its last push; the decision stage loads the flag
// before each pop and stops on "flag seen, then empty", then raises
// decision_done; the executor leaves on "flag seen, then size 0". Every element
// must come out of the executor. With kSizeFirst the executor reads the size
// before the flag, the order that can leave an event behind.
template <bool kSizeFirst>
struct CompletionProtocol : rl::test_suite<CompletionProtocol<kSizeFirst>, 3> {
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

  void decision_stage() {
    for (;;) {
      const bool finished = producer_done(RL_INFO).load(rl::mo_acquire);
      int gs = 0;
      if (!perception_ring.try_pop(gs)) {
        if (finished) {
          break;
        }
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
    if constexpr (kSizeFirst) {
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

// The program's own decision-stage and executor loops on checked rings and
// flags, fed by a memory stage that pushes three real snapshots and raises its
// flag, without the sleeps. Every snapshot must come out as one executed event.
struct RealStages : rl::test_suite<RealStages, 3> {
  static constexpr int kTicks = 3;
  CheckedRing<norvane::SnapshotPtr, 2> perception_ring;
  CheckedRing<norvane::InputEvent, 2> input_ring;
  CheckedAtomic<bool> producer_done{false};
  CheckedAtomic<bool> decision_done{false};
  rl::var<int> executed{0};

  void thread(unsigned id) {
    switch (id) {
      case 0:
        for (std::int32_t i = 0; i < kTicks; ++i) {
          while (!perception_ring.try_push(norvane::make_fake_state(i))) {
            spin();
          }
        }
        producer_done.store(true, std::memory_order_release);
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

struct Case {
  const char* name;
  Mutation mutation;
  bool (*simulate)(rl::test_params&);
  bool must_fail;
};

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
    {"completion protocol, flag then size", kNone, simulate<CompletionProtocol<false>>, false},
    {"mutant: completion protocol, size then flag", kNone, simulate<CompletionProtocol<true>>,
     true},
    {"the program's decision stage and executor", kNone, simulate<RealStages>, false},
    {"mutant: same, try_pop loads head relaxed",
     {"::try_pop(", true, false},
     simulate<RealStages>,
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
     simulate<RealStages>,
     false},
};

}  // namespace

// With --deep, the context-bound search allows two preemptions instead of one and
// the random search runs twenty times longer: about two minutes instead of seconds.
int main(int argc, char** argv) {
  const bool deep = argc > 1 && std::string_view{argv[1]} == "--deep";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The executor logs each event; thousands of schedules need none of it.
  norvane::min_level.store(norvane::LogLevel::Error, std::memory_order_relaxed);
  int passed = 0;
  int failed = 0;
  for (const Case& c : kCases) {
    g_mutation = c.mutation;
    for (const rl::scheduler_type_e scheduler :
         {rl::random_scheduler_type, rl::fair_context_bound_scheduler_type}) {
      rl::test_params params;
      std::ostringstream quiet;
      params.output_stream = &quiet;
      params.progress_stream = &quiet;
      params.search_type = scheduler;
      params.iteration_count = deep ? 1'000'000 : 50'000;
      params.context_bound = deep ? 2 : 1;
      const bool clean = c.simulate(params);
      const bool ok = clean != c.must_fail;
      std::printf("%s %-45s %-14s %s after %llu schedules\n", ok ? "ok  " : "FAIL", c.name,
                  scheduler == rl::random_scheduler_type ? "random" : "context-bound",
                  rl::test_result_str(params.test_result),
                  static_cast<unsigned long long>(params.stop_iteration));
      (ok ? passed : failed) += 1;
    }
  }
  std::printf("model check: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
