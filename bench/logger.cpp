#include "bench/logger.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <format>
#include <print>
#include <string>
#include <thread>

#include "bench/discard.hpp"
#include "core/log.hpp"
#include "perception/game_state.hpp"

namespace norvane::bench {
namespace {

constexpr std::uint64_t kFilteredCalls = 50'000'000;
constexpr std::uint64_t kHotCalls = 200'000;
constexpr std::uint64_t kColdCalls = 100;
constexpr auto kIdle = std::chrono::milliseconds(10);

template <class F>
double hot_ns_per_call(int repetitions, std::uint64_t calls, F call) {
  std::vector<double> per_call;
  for (int r = 0; r < repetitions; ++r) {
    const auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
      call();
    }
    per_call.push_back(ns_between(t0, Clock::now()) / static_cast<double>(calls));
  }
  return summarize(per_call).median;
}

template <class F>
Summary cold_ns_per_call(std::uint64_t calls, F call) {
  std::vector<double> samples;
  for (std::uint64_t i = 0; i < calls; ++i) {
    std::this_thread::sleep_for(kIdle);
    const auto t0 = Clock::now();
    call();
    samples.push_back(ns_between(t0, Clock::now()));
  }
  return summarize(samples);
}

template <class F>
LoggerPiece piece(std::string_view what, int repetitions, std::uint64_t divisor, F call) {
  return {.what = what,
          .hot_ns = hot_ns_per_call(repetitions, kHotCalls / divisor, call),
          .cold_ns = cold_ns_per_call(std::max<std::uint64_t>(kColdCalls / divisor, 5), call)};
}

}  // namespace

LoggerFigures measure_logger(int repetitions, bool pieces, std::uint64_t divisor) {
  LoggerFigures f;
  const GameState gs{};
  int i = 0;
  f.filtered_ns = hot_ns_per_call(repetitions, kFilteredCalls / divisor, [&] {
    log_debug("decision", "tick hp={}/{} → {} (prio={})", gs.hp, gs.hp_max, ++i & 3, 1);
  });

  const DiscardStdout discard;
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const std::string finished =
      std::format("[12:00:00.000] [INFO ] [input] [2] → KMBox (payload='{}')\n", "km.key(51,1)");
  const std::string_view payload = "km.key(51,1)";
  std::string sink;
  int terminals = 0;
  f.pieces.push_back(piece("log_info: the executor's whole line", repetitions, divisor,
                           [&] { log_info("input", "[{}] → KMBox (payload='{}')", 2, payload); }));
  if (pieces) {
    f.pieces.push_back(piece("println of the same line, already formatted", repetitions, divisor,
                             [&] { std::print(stdout, "{}", finished); }));
    f.pieces.push_back(piece("  isatty on standard output (asked every line)", repetitions, divisor,
                             [&] { terminals += ::isatty(STDOUT_FILENO); }));
    f.pieces.push_back(piece("  time of day, formatted", repetitions, divisor,
                             [&] { sink = std::format("{:%H:%M:%S}", now); }));
    f.pieces.push_back(piece("  message body, formatted", repetitions, divisor, [&] {
      sink = std::format("[{}] → KMBox (payload='{}')", 2, payload);
    }));
    f.pieces.push_back(piece("  fwrite of the finished line", repetitions, divisor,
                             [&] { std::fwrite(finished.data(), 1, finished.size(), stdout); }));
  }
  return f;
}

}  // namespace norvane::bench
