/*
 * Times logging calls and adds a table row for each selected one. A printed line and its parts
 * pass through piece, which makes a hot and a cold row of each, then through add, which asks the
 * plan before it runs either; the timing helpers return the row's repetitions. The filtered call
 * goes straight to add, hot only, and runs before standard output is redirected.
 */
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <format>
#include <print>
#include <string>
#include <thread>

#include "bench/measure.hpp"
#include "core/log.hpp"
#include "harness/discard.hpp"
#include "perception/game_state.hpp"

namespace norvane::bench {
namespace {

constexpr std::uint64_t kFilteredCalls = 50'000'000;
constexpr std::uint64_t kHotCalls = 100'000;
constexpr std::uint64_t kColdCalls = 100;
constexpr auto kIdle = std::chrono::milliseconds(10);

// One figure per repetition: the mean of `calls` calls back to back.
template <class F>
std::vector<Rep> hot_ns_per_call(int repetitions, std::uint64_t calls, F call) {
  std::vector<Rep> reps;
  for (int r = 0; r < repetitions; ++r) {
    const auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
      call();
    }
    // The loop's own cost is part of the mean: 1 ms over 100,000 calls reads as 10 ns a call.
    reps.push_back({.queue = {.value = ns_between(t0, Clock::now()) / static_cast<double>(calls)}});
  }
  return reps;
}

// One figure, every call timed on its own after kIdle of sleep.
template <class F>
std::vector<Rep> cold_ns_per_call(std::uint64_t calls, F call) {
  std::vector<double> ns;
  for (std::uint64_t i = 0; i < calls; ++i) {
    // The sleep ends before the clock starts, so it stays out of the figure; 100 calls still take
    // at least a second in all.
    std::this_thread::sleep_for(kIdle);
    const auto t0 = Clock::now();
    call();
    ns.push_back(ns_between(t0, Clock::now()));
  }
  return {Rep{.queue = sample_of(std::move(ns))}};
}

}  // namespace

void measure_logger(const Plan& plan, Table& table) {
  const auto add = [&](std::string_view what, bool variant, auto measure) {
    const Name name{.section = Section::Logger, .what = std::string{what}};
    // The callable runs only for a selected row, so a cold piece left out costs none of its
    // sleeps.
    if (plan.selects(name, variant)) {
      table.push_back({.name = name, .reps = measure()});
    }
  };
  // Every piece hot and cold, so that its two figures sit side by side.
  const auto piece = [&](std::string_view what, bool variant, auto call) {
    add(std::format("hot/{}", what), variant,
        [&] { return hot_ns_per_call(plan.repetitions, kHotCalls / plan.divisor, call); });
    // At least five calls: a divisor of 1000 turns 100 into 0, which would leave nothing to
    // sample.
    add(std::format("cold/{}", what), variant, [&] {
      return cold_ns_per_call(std::max<std::uint64_t>(kColdCalls / plan.divisor, 5), call);
    });
  };

  const GameState gs{};
  int i = 0;
  add("filtered out by the level", false, [&] {
    return hot_ns_per_call(plan.repetitions, kFilteredCalls / plan.divisor, [&] {
      // The masked counter gives 1, 2, 3, 0 and round again, so successive calls differ in one
      // argument.
      log_debug("decision", "tick hp={}/{} → {} (prio={})", gs.hp, gs.hp_max, ++i & 3, 1);
    });
  });

  const harness::DiscardStdout discard;
  // Read once, so that the piece times the formatting alone; whole milliseconds make %S print
  // three decimals, as in 12:00:00.123.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const std::string finished =
      std::format("[12:00:00.000] [INFO ] [input] [2] → KMBox (payload='{}')\n", "km.key(51,1)");
  const std::string_view payload = "km.key(51,1)";
  std::string sink;
  int terminals = 0;
  piece("log_info, the executor's whole line", false,
        [&] { log_info("input", "[{}] → KMBox (payload='{}')", 2, payload); });
  piece("println of the same line, already formatted", true,
        [&] { std::print(stdout, "{}", finished); });
  piece("isatty on standard output (asked every line)", true,
        [&] { terminals += ::isatty(STDOUT_FILENO); });
  piece("time of day, formatted", true, [&] { sink = std::format("{:%H:%M:%S}", now); });
  piece("message body, formatted", true,
        [&] { sink = std::format("[{}] → KMBox (payload='{}')", 2, payload); });
  piece("fwrite of the finished line", true,
        [&] { std::fwrite(finished.data(), 1, finished.size(), stdout); });
}

}  // namespace norvane::bench
