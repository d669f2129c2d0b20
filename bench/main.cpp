// The benchmark: the ring against other single-producer/single-consumer queues
// and against the hardware's own limit, the logger, and the whole pipeline.
//
//   norvane_bench [--out DIR] [CPU_A CPU_B]
//
// The two benchmark threads are pinned to CPU_A (producer, timing side) and
// CPU_B (consumer, echo side); by default the first two CPUs this process may
// run on. Prints a table, writes every figure to DIR/results.json and the
// latency distributions to DIR/*.dat for plotting.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <format>
#include <fstream>
#include <memory>
#include <optional>
#include <print>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/pipeline.hpp"
#include "bench/queues.hpp"
#include "core/log.hpp"
#include "decision/decision_stage.hpp"
#include "input/input_event.hpp"
#include "perception/memory_stage.hpp"

namespace norvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 7;

// ---------------------------------------------------------------------------
// CPUs and waiting

struct Cpus {
  int producer = 0;
  int consumer = 0;
  bool shared = false;  // both threads on one CPU: waiting must yield, not spin
};

Cpus g_cpus;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): set once in main

void pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Gives the calling thread every CPU this process may use again; threads it
// starts afterwards inherit that.
void unpin(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) {
    CPU_SET(c, &set);
  }
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Two threads on two CPUs spin; on one shared CPU a spinning waiter would burn
// its whole time slice before the other side could run.
inline void relax() {
  if (g_cpus.shared) {
    std::this_thread::yield();
  } else {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) {
        cpus.push_back(c);
      }
    }
  }
  return cpus;
}

// ---------------------------------------------------------------------------
// Statistics

struct Summary {
  double median = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};

double percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) {
    return 0;
  }
  const auto rank = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
  return sorted[rank];
}

Summary summarize(std::vector<double> values) {
  std::ranges::sort(values);
  return {.median = percentile(values, 50),
          .p99 = percentile(values, 99),
          .min = values.empty() ? 0 : values.front(),
          .max = values.empty() ? 0 : values.back()};
}

// A distribution reduced to 1001 points (every tenth of a percent) for the chart.
void write_distribution(const std::filesystem::path& file, std::vector<double> values) {
  std::ranges::sort(values);
  std::ofstream out{file};
  for (int tenth = 0; tenth <= 1000; ++tenth) {
    const double p = tenth / 10.0;
    out << std::format("{} {}\n", percentile(values, p), p);
  }
}

double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// ---------------------------------------------------------------------------
// Elements

template <class T>
T make_element(std::uint64_t i);

template <>
std::uint64_t make_element<std::uint64_t>(std::uint64_t i) {
  return i;
}

template <>
InputEvent make_element<InputEvent>(std::uint64_t i) {
  InputEvent ev{};
  ev.kind = 2;
  ev.deadline = Clock::time_point{std::chrono::nanoseconds(i)};
  std::memcpy(ev.payload.data(), "km.key(51,1)", 12);
  return ev;
}

std::uint64_t sequence_of(std::uint64_t v) { return v; }
std::uint64_t sequence_of(const InputEvent& ev) {
  return static_cast<std::uint64_t>(ev.deadline.time_since_epoch().count());
}

// ---------------------------------------------------------------------------
// 1. Throughput

template <template <class> class Queue, class T>
double throughput_once(std::uint64_t count) {
  const auto queue = std::make_unique<Queue<T>>();
  std::atomic<bool> go{false};
  // Written once by the consumer when it is done, so that nothing it shares
  // with the producer's stack is written during the timed part.
  Clock::time_point end;
  bool in_order = true;
  std::jthread consumer{[&go, &end, &in_order, q = queue.get(), count] {
    pin_to(g_cpus.consumer);
    while (!go.load(std::memory_order_acquire)) {
      relax();
    }
    T v{};
    bool ordered = true;
    for (std::uint64_t i = 0; i < count; ++i) {
      while (!q->pop(v)) {
        relax();
      }
      ordered &= sequence_of(v) == i;
    }
    end = Clock::now();
    in_order = ordered;
  }};
  pin_to(g_cpus.producer);
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::uint64_t i = 0; i < count; ++i) {
    const T v = make_element<T>(i);
    while (!queue->push(v)) {
      relax();
    }
  }
  consumer.join();
  if (!in_order) {
    throw std::runtime_error(std::format("{} delivered out of order", Queue<T>::kName));
  }
  return static_cast<double>(count) / std::chrono::duration<double>(end - start).count();
}

// ---------------------------------------------------------------------------
// 2. Round trips

constexpr std::size_t kTrips = 100'000;
constexpr std::size_t kWarmupTrips = 10'000;

// One value out through `ping` and back through `pong`, timed on this thread.
template <template <class> class Queue>
std::vector<double> round_trips() {
  const auto ping = std::make_unique<Queue<std::uint64_t>>();
  const auto pong = std::make_unique<Queue<std::uint64_t>>();
  const std::size_t total = kWarmupTrips + kTrips;
  const std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < total; ++i) {
      while (!ping->pop(v)) {
        relax();
      }
      while (!pong->push(v)) {
        relax();
      }
    }
  }};
  pin_to(g_cpus.producer);
  std::vector<double> samples;
  samples.reserve(kTrips);
  for (std::size_t i = 0; i < total; ++i) {
    const auto t0 = Clock::now();
    while (!ping->push(i)) {
      relax();
    }
    std::uint64_t back = 0;
    while (!pong->pop(back)) {
      relax();
    }
    const auto t1 = Clock::now();
    if (i >= kWarmupTrips) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  return samples;
}

// The floor: two threads handing one cache line back and forth, nothing else.
std::vector<double> cache_line_round_trips() {
  alignas(kCacheLineSize) std::atomic<std::uint64_t> line{0};
  const std::size_t total = kWarmupTrips + kTrips;
  const std::jthread echo{[&] {
    pin_to(g_cpus.consumer);
    for (std::uint64_t i = 0; i < total; ++i) {
      while (line.load(std::memory_order_acquire) != (2 * i) + 1) {
        relax();
      }
      line.store((2 * i) + 2, std::memory_order_release);
    }
  }};
  pin_to(g_cpus.producer);
  std::vector<double> samples;
  samples.reserve(kTrips);
  for (std::uint64_t i = 0; i < total; ++i) {
    const auto t0 = Clock::now();
    line.store((2 * i) + 1, std::memory_order_release);
    while (line.load(std::memory_order_acquire) != (2 * i) + 2) {
      relax();
    }
    const auto t1 = Clock::now();
    if (i >= kWarmupTrips) {
      samples.push_back(ns_between(t0, t1));
    }
  }
  return samples;
}

// ---------------------------------------------------------------------------
// Standard output to /dev/null for a while, for the parts that log.

class DiscardStdout {
 public:
  DiscardStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      throw std::runtime_error("cannot send standard output to /dev/null");
    }
    ::close(null);
  }
  ~DiscardStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  DiscardStdout(const DiscardStdout&) = delete;
  DiscardStdout& operator=(const DiscardStdout&) = delete;
  DiscardStdout(DiscardStdout&&) = delete;
  DiscardStdout& operator=(DiscardStdout&&) = delete;

 private:
  int saved_ = -1;
};

// ---------------------------------------------------------------------------
// 3. The logger

struct LoggerFigures {
  double filtered_ns = 0;
  double printed_ns = 0;
  double println_ns = 0;
};

template <class F>
double ns_per_call(std::uint64_t calls, F call) {
  std::vector<double> per_call;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto t0 = Clock::now();
    for (std::uint64_t i = 0; i < calls; ++i) {
      call(i);
    }
    per_call.push_back(ns_between(t0, Clock::now()) / static_cast<double>(calls));
  }
  return summarize(per_call).median;
}

LoggerFigures bench_logger() {
  LoggerFigures f;
  const GameState gs{};
  f.filtered_ns = ns_per_call(50'000'000, [&](std::uint64_t i) {
    log_debug("decision", "tick hp={}/{} → {} (prio={})", gs.hp, gs.hp_max,
              static_cast<int>(i & 3U), 1);
  });
  const std::string finished =
      std::format("[12:00:00.000] [INFO ] [input] [2] → KMBox (payload='{}')", "km.key(51,1)");
  const DiscardStdout discard;
  f.printed_ns = ns_per_call(300'000, [](std::uint64_t) {
    log_info("input", "[{}] → KMBox (payload='{}')", 2, std::string_view{"km.key(51,1)"});
  });
  f.println_ns = ns_per_call(300'000, [&](std::uint64_t) { std::println(stdout, "{}", finished); });
  return f;
}

// ---------------------------------------------------------------------------
// 4. The pipeline

struct PipelineFigures {
  std::vector<double> latency_us;  // encoding to execution, every event of every run
  std::vector<double> run_ms;
  int late = 0;
  int events = 0;
};

constexpr int kPipelineRuns = 10;

PipelineFigures bench_pipeline() {
  PipelineFigures f;
  const DiscardStdout discard;
  for (int run = 0; run < kPipelineRuns; ++run) {
    const auto start = Clock::now();
    {
      PerceptionRing perception_ring;
      InputRing input_ring;
      std::atomic<bool> producer_done{false};
      std::atomic<bool> decision_done{false};
      const std::jthread memory_thread{[&] { run_memory_stage(perception_ring, producer_done); }};
      const std::jthread decision_thread{
          [&] { run_decision_stage(perception_ring, producer_done, input_ring, decision_done); }};
      // The program's own executor loop, timing each event from its encoding
      // (its deadline less the offset) to the moment its line has been written.
      (void)input_executor_loop(
          input_ring, decision_done, [] { std::this_thread::yield(); },
          [&f](const InputEvent& ev) {
            const auto done = Clock::now();
            f.latency_us.push_back(ns_between(ev.deadline - kDeadlineOffset, done) / 1000.0);
            f.late += done > ev.deadline ? 1 : 0;
            ++f.events;
          });
    }
    f.run_ms.push_back(ns_between(start, Clock::now()) / 1e6);
  }
  return f;
}

// ---------------------------------------------------------------------------
// Report

// One queue (or the cache-line floor) and its measurements. Repetitions are
// interleaved across contenders, so that a machine whose speed drifts (a shared
// virtual machine, a frequency change) drifts under all of them alike.
struct Contender {
  std::string_view name;
  std::string_view file;
  double (*words_once)(std::uint64_t) = nullptr;
  double (*events_once)(std::uint64_t) = nullptr;
  std::vector<double> (*trips_once)() = nullptr;
  std::vector<double> words{};
  std::vector<double> events{};
  std::vector<double> trips{};
};

template <template <class> class Queue>
Contender contender(std::string_view file) {
  return {.name = Queue<int>::kName,
          .file = file,
          .words_once = &throughput_once<Queue, std::uint64_t>,
          .events_once = &throughput_once<Queue, InputEvent>,
          .trips_once = &round_trips<Queue>};
}

constexpr std::uint64_t kWords = 4'000'000;
constexpr std::uint64_t kEvents = 2'000'000;

void measure(std::span<Contender> contenders) {
  // Warm-up: caches, pages, the clock's frequency.
  for (const Contender& c : contenders) {
    if (c.words_once != nullptr) {
      (void)c.words_once(kWords / 4);
      (void)c.events_once(kEvents / 4);
    }
  }
  for (int r = 0; r < kRepetitions; ++r) {
    for (Contender& c : contenders) {
      if (c.words_once != nullptr) {
        c.words.push_back(c.words_once(kWords));
        c.events.push_back(c.events_once(kEvents));
      }
      const std::vector<double> trips = c.trips_once();
      c.trips.insert(c.trips.end(), trips.begin(), trips.end());
    }
  }
}

std::string json_summary(const Summary& s) {
  return std::format(R"({{"median": {:.1f}, "p99": {:.1f}, "min": {:.1f}, "max": {:.1f}}})",
                     s.median, s.p99, s.min, s.max);
}

std::optional<int> parse_cpu(std::string_view text) {
  int cpu = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cpu);
  if (ec != std::errc{} || end != text.data() + text.size() || cpu < 0) {
    return std::nullopt;
  }
  return cpu;
}

int run(std::span<char*> args) {
  std::filesystem::path out_dir = "build/bench";
  std::vector<int> chosen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--out" && i + 1 < args.size()) {
      out_dir = args[++i];
    } else if (const auto cpu = parse_cpu(arg)) {
      chosen.push_back(*cpu);
    } else {
      std::println(stderr, "usage: norvane_bench [--out DIR] [CPU_A CPU_B]");
      return 2;
    }
  }
  const std::vector<int> allowed = allowed_cpus();
  if (chosen.empty()) {
    chosen.assign(allowed.begin(),
                  allowed.begin() + std::min<std::ptrdiff_t>(2, std::ssize(allowed)));
  }
  for (const int cpu : chosen) {
    if (!std::ranges::contains(allowed, cpu)) {
      std::println(stderr, "bench: CPU {} is not available to this process", cpu);
      return 2;
    }
  }
  if (chosen.empty() || chosen.size() > 2) {
    std::println(stderr, "usage: norvane_bench [--out DIR] [CPU_A CPU_B]");
    return 2;
  }
  g_cpus = {.producer = chosen.front(),
            .consumer = chosen.back(),
            .shared = chosen.size() == 1 || chosen.front() == chosen.back()};
  std::filesystem::create_directories(out_dir);

  std::println("Norvane benchmark: producer on CPU {}, consumer on CPU {}", g_cpus.producer,
               g_cpus.consumer);
  if (g_cpus.shared) {
    std::println("Only one CPU: both threads share it, and waiting yields instead of spinning.");
    std::println("Queue figures then measure the scheduler more than the queues.");
  }
  std::println("Capacity {} for every queue; median of {} repetitions after a warm-up.\n",
               kCapacity, kRepetitions);

  Contender contenders[] = {
      {.name = "cache-line floor", .file = "floor", .trips_once = &cache_line_round_trips},
      contender<RingQueue>("spscring"),
      contender<BoostQueue>("boost"),
      contender<MoodyQueue>("readerwriterqueue"),
      contender<MutexQueue>("mutex"),
  };
  measure(contenders);
  struct QueueRow {
    std::string_view name;
    Summary words;
    Summary events;
    Summary trip;
  };
  std::vector<QueueRow> rows;
  for (const Contender& c : std::span{contenders}.subspan(1)) {
    rows.push_back({c.name, summarize(c.words), summarize(c.events), summarize(c.trips)});
  }
  const Summary floor = summarize(contenders[0].trips);
  for (const Contender& c : contenders) {
    write_distribution(out_dir / std::format("roundtrip_{}.dat", c.file), c.trips);
  }

  const QueueRow& ring = rows[0];
  std::println("1. Throughput, million elements per second (median [min, max]; ratio to SpscRing)");
  std::println("{:<20} {:>28} {:>28}", "queue", "8-byte element", "InputEvent (80 bytes)");
  for (const QueueRow& r : rows) {
    std::println(
        "{:<20} {:>7.1f} [{:>6.1f}, {:>6.1f}] {:>5.2f}x {:>7.1f} [{:>6.1f}, {:>6.1f}] {:>5.2f}x",
        r.name, r.words.median / 1e6, r.words.min / 1e6, r.words.max / 1e6,
        r.words.median / ring.words.median, r.events.median / 1e6, r.events.min / 1e6,
        r.events.max / 1e6, r.events.median / ring.events.median);
  }

  std::println("\n2. Round trip through two queues, nanoseconds ({} trips x {} repetitions)",
               kTrips, kRepetitions);
  std::println("{:<20} {:>9} {:>9} {:>14}", "queue", "median", "p99", "median / floor");
  std::println("{:<20} {:>9.0f} {:>9.0f} {:>14.2f}", contenders[0].name, floor.median, floor.p99,
               1.0);
  for (const QueueRow& r : rows) {
    std::println("{:<20} {:>9.0f} {:>9.0f} {:>14.2f}", r.name, r.trip.median, r.trip.p99,
                 r.trip.median / floor.median);
  }

  // The logger and the pipeline run where the scheduler puts them, as the
  // program does.
  unpin(allowed);
  const LoggerFigures logger = bench_logger();
  std::println("\n3. Logger, nanoseconds per call");
  std::println("{:<44} {:>8.2f}", "call filtered out by the level", logger.filtered_ns);
  std::println("{:<44} {:>8.1f}", "printed line, standard output discarded", logger.printed_ns);
  std::println("{:<44} {:>8.1f}", "one println of the same finished line", logger.println_ns);

  PipelineFigures pipe = bench_pipeline();
  const Summary latency = summarize(pipe.latency_us);
  const Summary run_ms = summarize(pipe.run_ms);
  std::println("\n4. Pipeline, {} runs of 30 ticks, standard output discarded", kPipelineRuns);
  std::println("event latency, encoding to execution (us): median {:.1f}, p99 {:.1f}, max {:.1f}",
               latency.median, latency.p99, latency.max);
  std::println("events executed: {}, after their deadline: {}", pipe.events, pipe.late);
  std::println("run time (ms): median {:.1f}, max {:.1f}, against 300 ms of sleeps", run_ms.median,
               run_ms.max);
  write_distribution(out_dir / "pipeline_latency.dat", pipe.latency_us);

  std::ofstream json{out_dir / "results.json"};
  json << "{\n";
  json << std::format(R"(  "cpus": {{"producer": {}, "consumer": {}, "shared": {}}},)"
                      "\n",
                      g_cpus.producer, g_cpus.consumer, g_cpus.shared);
  json << std::format(R"(  "capacity": {}, "repetitions": {},)"
                      "\n",
                      kCapacity, kRepetitions);
  json << "  \"queues\": [\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QueueRow& r = rows[i];
    json << std::format(
        R"(    {{"name": "{}", "throughput_u64_per_s": {}, "throughput_input_event_per_s": {}, "round_trip_ns": {}}}{})"
        "\n",
        r.name, json_summary(r.words), json_summary(r.events), json_summary(r.trip),
        i + 1 < rows.size() ? "," : "");
  }
  json << "  ],\n";
  json << std::format(R"(  "cache_line_round_trip_ns": {},)"
                      "\n",
                      json_summary(floor));
  json << std::format(
      R"(  "logger_ns_per_call": {{"filtered": {:.2f}, "printed": {:.1f}, "println_same_line": {:.1f}}},)"
      "\n",
      logger.filtered_ns, logger.printed_ns, logger.println_ns);
  json << std::format(
      R"(  "pipeline": {{"runs": {}, "events": {}, "late": {}, "latency_us": {}, "run_ms": {}}})"
      "\n",
      kPipelineRuns, pipe.events, pipe.late, json_summary(latency), json_summary(run_ms));
  json << "}\n";
  std::println("\nFigures written to {}", (out_dir / "results.json").string());
  return 0;
}

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  try {
    return norvane::bench::run(std::span<char*>{argv + 1, static_cast<std::size_t>(argc - 1)});
  } catch (const std::exception& e) {
    std::fputs("bench: ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
