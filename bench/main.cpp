// The benchmark: the ring against the single-producer/single-consumer queues a
// user would pick instead and against the hardware's own limit, the logger,
// and the program's own pipeline.
//
//   norvane_bench [--out DIR] [--variants | --quick] [--only queues] [CPU_A CPU_B]
//
// The two queue threads are pinned to CPU_A (producer, timing side) and CPU_B
// (consumer, echo side); by default the first two CPUs this process may run
// on. Prints the tables on standard output and its progress on standard error,
// and writes every figure to DIR/results.json and the distributions and the
// verdict to DIR/*.dat for the chart. --variants adds the ring's variants, the
// waits table and the logger's pieces; --quick runs every section with every
// queue and every check on small counts, and reads the JSON back. A queue that
// loses, reorders, tears or invents an element, or never delivers one, ends
// the run with status 1 and one line naming the section and the queue.
//
//   norvane_bench --trace DIR
//
// records one run of the program's own pipeline step by step instead: it writes
// DIR/trace.json, which a trace viewer opens (one track per thread), and
// DIR/timeline.dat for bench/timeline.gp. The program's lines go to /dev/null;
// the run is otherwise the program's, stages, rings and timing alike.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <print>
#include <span>
#include <string_view>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/logger.hpp"
#include "bench/pipeline.hpp"
#include "bench/report.hpp"
#include "bench/round_trip.hpp"
#include "bench/stats.hpp"
#include "bench/throughput.hpp"
#include "bench/trace.hpp"

namespace norvane::bench {
namespace {

constexpr std::size_t kTrips = 50'000;
constexpr int kPipelineRuns = 10;

struct Options {
  std::filesystem::path out_dir = "build/bench";
  std::vector<int> cpus;
  bool variants = false;
  bool quick = false;
  bool queues_only = false;
};

std::optional<int> parse_cpu(std::string_view text) {
  int cpu = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cpu);
  if (ec != std::errc{} || end != text.data() + text.size() || cpu < 0) {
    return std::nullopt;
  }
  return cpu;
}

std::optional<Options> parse(std::span<char*> args, const std::vector<int>& allowed) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--out" && i + 1 < args.size()) {
      o.out_dir = args[++i];
    } else if (arg == "--variants") {
      o.variants = true;
    } else if (arg == "--quick") {
      o.quick = true;
    } else if (arg == "--only" && i + 1 < args.size() &&
               std::string_view{args[i + 1]} == "queues") {
      o.queues_only = true;
      ++i;
    } else if (const auto cpu = parse_cpu(arg); cpu && std::ranges::contains(allowed, *cpu)) {
      o.cpus.push_back(*cpu);
    } else {
      return std::nullopt;
    }
  }
  if (o.cpus.empty()) {
    o.cpus.assign(allowed.begin(),
                  allowed.begin() + std::min<std::ptrdiff_t>(2, std::ssize(allowed)));
  }
  if (o.cpus.empty() || o.cpus.size() > 2 || (o.variants && o.quick)) {
    return std::nullopt;
  }
  return o;
}

// Says on standard error which section runs, and how long the last one took.
class Progress {
 public:
  void operator()(std::string_view section) {
    finish();
    std::print(stderr, "norvane_bench: {} ...", section);
    start_ = Clock::now();
    running_ = true;
  }
  void finish() {
    if (running_) {
      std::println(stderr, " {:.1f} s", ns_between(start_, Clock::now()) / 1e9);
    }
    running_ = false;
  }

 private:
  Clock::time_point start_;
  bool running_ = false;
};

int record_trace(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const Trace trace = record_run();
  write_trace(dir, trace);
  std::println(stderr, "norvane_bench: {} ticks recorded into {}", trace.executed,
               (dir / "trace.json").string());
  return 0;
}

int run(std::span<char*> args) {
  if (args.size() == 2 && std::string_view{args[0]} == "--trace") {
    return record_trace(args[1]);
  }
  const std::vector<int> allowed = allowed_cpus();
  const std::optional<Options> options = parse(args, allowed);
  if (!options) {
    std::println(stderr,
                 "usage: norvane_bench [--out DIR] [--variants | --quick] [--only queues] "
                 "[CPU_A CPU_B]");
    std::println(stderr, "       (CPUs among those this process may use)");
    std::println(stderr, "       norvane_bench --trace DIR");
    return 2;
  }
  g_cpus = {.producer = options->cpus.front(),
            .consumer = options->cpus.back(),
            .shared = options->cpus.front() == options->cpus.back()};
  std::filesystem::create_directories(options->out_dir);
  // The quick mode runs everything the variants run, on a hundredth of the work.
  const bool all = options->variants || options->quick;
  const Plan plan{.repetitions = options->quick ? 2 : 7,
                  .variants = all,
                  .divisor = options->quick ? 100U : 1U};
  std::println("Norvane benchmark{}: producer on CPU {}, consumer on CPU {}",
               options->quick ? " (quick: small counts, figures not meant to be read)" : "",
               g_cpus.producer, g_cpus.consumer);
  if (g_cpus.shared) {
    std::println("Only one CPU: both threads share it, and waiting yields instead of spinning.");
    std::println("Queue figures then measure the scheduler more than the queues.");
  }

  std::string_view mode = "default";
  if (options->quick) {
    mode = "quick";
  } else if (options->variants) {
    mode = "variants";
  }
  Figures figures{.mode = mode, .cpus = g_cpus, .repetitions = plan.repetitions};
  Progress progress;
  progress("throughput, spinning");
  figures.throughput.push_back(measure_throughput(plan, Waiting::Spin));
  print_throughput(figures.throughput.back(), all);
  progress("throughput, yielding");
  figures.throughput.push_back(measure_throughput(plan, Waiting::Yield));
  print_throughput(figures.throughput.back(), all);
  progress("round trip");
  figures.round_trips = measure_round_trips(plan.repetitions, all, kTrips / plan.divisor);
  print_round_trips(*figures.round_trips);
  if (!options->queues_only) {
    // The logger and the pipeline run where the scheduler puts them, as the
    // program does.
    unpin(allowed);
    progress("logger");
    figures.logger = measure_logger(plan.repetitions, all, plan.divisor);
    print_logger(*figures.logger);
    progress("pipeline");
    figures.pipeline = measure_pipeline(options->quick ? 1 : kPipelineRuns);
    print_pipeline(*figures.pipeline);
  }
  progress.finish();
  write_results(options->out_dir, figures);
  if (options->quick) {
    check_results(options->out_dir, figures);
  }
  std::println("\nFigures written to {}", (options->out_dir / "results.json").string());
  return 0;
}

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  try {
    return norvane::bench::run(std::span<char*>{argv + 1, static_cast<std::size_t>(argc - 1)});
  } catch (const std::exception& e) {
    // Plain C output: nothing here may throw again.
    std::fflush(stdout);
    std::fputs("norvane_bench: ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
