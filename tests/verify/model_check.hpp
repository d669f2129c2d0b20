#pragma once

// What the memory-model checks of the ring and of the queues share: the checker
// itself, its orders and debug information from a source location, the loop
// that runs a table of cases, mutants among them, under both of its searches,
// and the queues' checked side copies and slots.
//
// Included last, after every other header of the check: the checker defines
// keyword and memory-order macros that would rewrite the standard library's own
// declarations, so they are taken back at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <source_location>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>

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

namespace norvane::model_check {

inline rl::memory_order to_rl(std::memory_order mo) {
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

inline rl::debug_info info(const std::source_location& where) {
  return {where.function_name(), where.file_name(), static_cast<unsigned>(where.line())};
}

// One row of a check's table: a case, or a mutant of one when `mutation`
// names a function (see run below).
template <class Mutation>
struct Case {
  const char* name;
  Mutation mutation;
  bool (*simulate)(rl::test_params&);
  bool must_fail;
};

// A check's main:
//   PROGRAM [--deep] [--history] [NAME]
// Each case (with `name`, `mutation`, whose `function` is empty for none,
// `simulate` and `must_fail`) runs under the random search and the context-bound
// one, a row of output each. `mutation` is set to the case's own before it runs,
// `changed` to 0, which the checked atomics count up for every access the
// mutation changes: a mutant that changed nothing fails, as does a mutant that
// passes or a sound case that fails.
// With --deep, the context-bound search allows two preemptions instead of one and
// the random search runs twenty times longer: minutes instead of seconds, so it
// is `make model-check`, not part of `make test`. With --history, each search
// that found a failure, a mutant's expected one included, is followed by the
// checker's account of the failing schedule: every access of every thread in the
// order the schedule ran them, with the values read and written. NAME runs only
// the cases whose name contains it.
template <class Case, class Mutation>
int run(std::string_view program, std::span<const Case> cases, Mutation& mutation,
        std::uint64_t& changed, int argc, char** argv) {
  bool deep = false;
  bool history = false;
  std::string_view only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg{argv[i]};
    if (arg == "--deep") {
      deep = true;
    } else if (arg == "--history") {
      history = true;
    } else if (only.empty() && !arg.starts_with("--")) {
      only = arg;
    } else {
      std::fprintf(stderr, "usage: %.*s [--deep] [--history] [NAME]\n",
                   static_cast<int>(program.size()), program.data());
      return 2;
    }
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int passed = 0;
  int failed = 0;
  for (const Case& c : cases) {
    if (std::string_view{c.name}.find(only) == std::string_view::npos) {
      continue;
    }
    mutation = c.mutation;
    for (const rl::scheduler_type_e scheduler :
         {rl::random_scheduler_type, rl::fair_context_bound_scheduler_type}) {
      rl::test_params params;
      std::ostringstream report;
      params.output_stream = &report;
      params.progress_stream = &report;
      params.search_type = scheduler;
      params.iteration_count = deep ? 1'000'000 : 50'000;
      params.context_bound = deep ? 2 : 1;
      changed = 0;
      const bool clean = c.simulate(params);
      const bool inert = !c.mutation.function.empty() && changed == 0;
      const bool ok = clean != c.must_fail && !inert;
      std::printf("%s %-58s %-14s %s after %llu schedules%s\n", ok ? "ok  " : "FAIL", c.name,
                  scheduler == rl::random_scheduler_type ? "random" : "context-bound",
                  rl::test_result_str(params.test_result),
                  static_cast<unsigned long long>(params.stop_iteration),
                  inert ? ", but the mutation changed nothing" : "");
      if (history && !clean) {
        std::printf("%s\n", report.str().c_str());
      }
      (ok ? passed : failed) += 1;
    }
  }
  if (passed + failed == 0) {
    std::fprintf(stderr, "%.*s: no case's name contains '%.*s'\n", static_cast<int>(program.size()),
                 program.data(), static_cast<int>(only.size()), only.data());
    return 2;
  }
  std::printf("model check: %d passed, %d failed\n", passed, failed);
  if (failed != 0 && !history) {
    std::printf("model check: --history NAME prints the failing schedule of the case NAME\n");
  }
  return failed == 0 ? 0 : 1;
}

// What the checks of the queue of objects and of the blocking queue share:
// each side's copy of the other side's counter and the slots, both watched by
// the checker.

// A side's copy of the other side's counter, a variable the checker watches for
// races: only its own side may touch it.
template <class U>
class CheckedCopy {
 public:
  CheckedCopy(U value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  CheckedCopy(const CheckedCopy&) = delete;
  CheckedCopy& operator=(const CheckedCopy&) = delete;

  CheckedCopy& operator=(U value) {
    value_(RL_INFO) = value;
    return *this;
  }
  operator U() const { return value_(RL_INFO).load(); }  // NOLINT(google-explicit-constructor)

 private:
  rl::var<U> value_;
};

// Storage for one element whose every use reads or writes a checked variable,
// its lifecycle, so that unordered uses by the two sides are races and uses out
// of turn are assertions.
template <class U>
class CheckedSlot {
 public:
  CheckedSlot() : live_(false) {}
  CheckedSlot(const CheckedSlot&) = delete;
  CheckedSlot& operator=(const CheckedSlot&) = delete;
  // The queue destroys what it holds before its slots: a live element here is a
  // leak.
  ~CheckedSlot() { RL_ASSERT(!live_(RL_INFO).load()); }

  template <class... Args>
  void construct(Args&&... args) {
    RL_ASSERT(!live_(RL_INFO).load());
    std::construct_at(address(), std::forward<Args>(args)...);
    live_(RL_INFO).store(true);
  }
  U& get() {
    RL_ASSERT(live_(RL_INFO).load());
    return *std::launder(address());
  }
  void destroy() {
    RL_ASSERT(live_(RL_INFO).load());
    std::destroy_at(std::launder(address()));
    live_(RL_INFO).store(false);
  }

 private:
  U* address() { return reinterpret_cast<U*>(bytes_); }

  rl::var<bool> live_;
  alignas(U) std::byte bytes_[sizeof(U)];
};

}  // namespace norvane::model_check
