// The benchmark: the ring against other single-producer/single-consumer queues
// and against the hardware's own limit, the logger, and the whole pipeline.
//
//   norvane_bench [--out DIR] [--only queues] [CPU_A CPU_B]
//
// The two queue threads are pinned to CPU_A (producer, timing side) and CPU_B
// (consumer, echo side); by default the first two CPUs this process may run
// on. Prints the tables, writes every figure to DIR/results.json and the latency
// distributions to DIR/*.dat for plotting.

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

#include "bench/cpus.hpp"
#include "bench/logger.hpp"
#include "bench/pipeline.hpp"
#include "bench/report.hpp"
#include "bench/round_trip.hpp"
#include "bench/throughput.hpp"

namespace norvane::bench {
namespace {

constexpr int kRepetitions = 7;
constexpr int kPipelineRuns = 10;

struct Options {
  std::filesystem::path out_dir = "build/bench";
  std::vector<int> cpus;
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
  if (o.cpus.empty() || o.cpus.size() > 2) {
    return std::nullopt;
  }
  return o;
}

int run(std::span<char*> args) {
  const std::vector<int> allowed = allowed_cpus();
  const std::optional<Options> options = parse(args, allowed);
  if (!options) {
    std::println(stderr, "usage: norvane_bench [--out DIR] [--only queues] [CPU_A CPU_B]");
    std::println(stderr, "       (CPUs among those this process may use)");
    return 2;
  }
  g_cpus = {.producer = options->cpus.front(),
            .consumer = options->cpus.back(),
            .shared = options->cpus.front() == options->cpus.back()};
  std::filesystem::create_directories(options->out_dir);
  std::println("Norvane benchmark: producer on CPU {}, consumer on CPU {}", g_cpus.producer,
               g_cpus.consumer);
  if (g_cpus.shared) {
    std::println("Only one CPU: both threads share it, and waiting yields instead of spinning.");
    std::println("Queue figures then measure the scheduler more than the queues.");
  }

  Figures figures;
  figures.cpus = g_cpus;
  figures.throughput = measure_throughput(kRepetitions, Waiting::Spin);
  print_throughput(figures.throughput);
  figures.yielding = measure_throughput(kRepetitions, Waiting::Yield);
  print_throughput(figures.yielding);
  figures.round_trips = measure_round_trips(kRepetitions);
  print_round_trips(figures.round_trips);
  if (!options->queues_only) {
    // The logger and the pipeline run where the scheduler puts them, as the
    // program does.
    unpin(allowed);
    figures.logger = measure_logger(kRepetitions);
    print_logger(figures.logger);
    figures.pipeline = measure_pipeline(kPipelineRuns);
    print_pipeline(figures.pipeline);
  }
  write_results(options->out_dir, figures);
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
    std::fputs("bench: ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
}
