// The benchmark: the ring against the program's queue of objects, the
// single-producer/single-consumer queues a user would pick instead and the
// hardware's own limit; the queue against each of those queues, and its range
// calls against boost's; the logger; and the program's own pipeline.
//
//   norvane_bench [--out DIR] [--variants [--follows FILE] | --quick]
//                 [--filter REGEX] [--repetitions N] [--commit NAME] [CPU_A CPU_B]
//
// The two queue threads are pinned to CPU_A (producer, timing side) and CPU_B
// (consumer, echo side); by default the first two CPUs this process may run
// on. Every measurement has a name, section first ("throughput/spin/bare/
// 8-byte/boost spsc_queue", "logger/cold/..."), and --filter runs those whose
// name the regular expression finds a match in. Prints its progress on
// standard error, and writes every figure of every repetition to
// DIR/results.json, and the same beside the earlier runs' as DIR/runs/TIME.json
// with the commit the caller names, the machine, the time and the run's
// sitting (bench/sitting.hpp). It measures and records; what the figures say,
// the ratios, their intervals and the verdict, is scripts/verdict's to compute
// (`make bench` runs it on the file). --variants adds the ring's variants, the
// queue's, and the logger's pieces; with --follows it joins the sitting of the
// default run whose results file FILE is, if it follows that run closely
// enough. --quick runs all of that on small counts, every check included. A
// queue that loses, reorders, tears or invents an element, or never delivers
// one, ends the run with status 1 and one line naming the queue, the phase
// (the warm-up or a repetition) and the measurement.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <format>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <print>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/blocking.hpp"
#include "bench/cpus.hpp"
#include "bench/measure.hpp"
#include "bench/report.hpp"
#include "bench/sitting.hpp"
#include "harness/clock.hpp"
#include "harness/entry.hpp"

namespace norvane::bench {
namespace {

constexpr int kPipelineRuns = 10;

struct Options {
  std::filesystem::path out_dir = "build/bench";
  std::optional<std::filesystem::path> follows;  // the default run's results
  std::string commit = "unknown";
  std::vector<int> cpus;
  bool quick = false;
  Plan plan;
};

std::optional<int> parse_count(std::string_view text) {
  int n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n < 0) {
    return std::nullopt;
  }
  return n;
}

std::optional<Options> parse(std::span<char*> args, const std::vector<int>& allowed) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--out" && has_value) {
      o.out_dir = args[++i];
    } else if (arg == "--follows" && has_value) {
      o.follows = args[++i];
    } else if (arg == "--commit" && has_value) {
      o.commit = args[++i];
    } else if (arg == "--variants") {
      o.plan.variants = true;
    } else if (arg == "--quick") {
      o.quick = true;
    } else if (arg == "--filter" && has_value) {
      // Throws std::regex_error on a bad one.
      o.plan.filter = [pattern = std::regex{args[++i]}](std::string_view name) {
        return std::regex_search(name.begin(), name.end(), pattern);
      };
    } else if (arg == "--repetitions" && has_value) {
      const auto n = parse_count(args[++i]);
      if (!n || *n == 0) {
        return std::nullopt;
      }
      o.plan.repetitions = *n;
    } else if (const auto cpu = parse_count(arg); cpu && std::ranges::contains(allowed, *cpu)) {
      o.cpus.push_back(*cpu);
    } else {
      return std::nullopt;
    }
  }
  if (o.cpus.empty()) {
    o.cpus.assign(allowed.begin(),
                  allowed.begin() + std::min<std::ptrdiff_t>(2, std::ssize(allowed)));
  }
  if (o.cpus.empty() || o.cpus.size() > 2 || (o.plan.variants && o.quick) ||
      (o.follows && !o.plan.variants)) {
    return std::nullopt;
  }
  // The quick mode runs everything the variants run, on a thousandth of the
  // work and with the fewest repetitions that still complete the orders.
  if (o.quick) {
    o.plan.variants = true;
    o.plan.divisor = 1000;
    o.plan.repetitions = 1;
  }
  return o;
}

// The processor's model, as the kernel names it, and the CPUs this process may use.
std::string machine() {
  std::ifstream cpuinfo{"/proc/cpuinfo"};
  std::string line;
  while (std::getline(cpuinfo, line) && !line.starts_with("model name")) {
  }
  const std::size_t colon = line.find(": ");
  return std::format("{}, {} CPUs",
                     colon == std::string::npos ? "unknown processor" : line.substr(colon + 2),
                     allowed_cpus().size());
}

int run(std::span<char*> args) {
  const std::vector<int> allowed = allowed_cpus();
  const std::optional<Options> options = parse(args, allowed);
  if (!options) {
    std::println(stderr,
                 "usage: norvane_bench [--out DIR] [--variants [--follows FILE] | --quick]");
    std::println(stderr,
                 "                     [--filter REGEX] [--repetitions N] [--commit NAME] "
                 "[CPU_A CPU_B]");
    std::println(stderr, "       (CPUs among those this process may use)");
    return 2;
  }
  g_cpus = {.producer = options->cpus.front(),
            .consumer = options->cpus.back(),
            .shared = options->cpus.front() == options->cpus.back()};
  std::filesystem::create_directories(options->out_dir);
  const Plan& plan = options->plan;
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
  } else if (plan.variants) {
    mode = "variants";
  }
  Run run{.mode = mode,
          .cpus = g_cpus,
          .repetitions = plan.repetitions,
          .commit = options->commit,
          .machine = machine(),
          .time = utc_text(std::chrono::system_clock::now())};
  // Chosen before anything runs, so that the run is known to follow its
  // default run by the time it began.
  const Sitting sitting = options->follows ? sitting_after(*options->follows, run)
                                           : Sitting{.id = run.time, .why = "begun by this run"};
  run.sitting = sitting.id;
  run.build = compiled_with(contender_packages());
  std::println(stderr, "norvane_bench: sitting {}, {}", sitting.id, sitting.why);
  Table table;
  // Says on standard error what runs, and how long it took; a failure's line
  // comes on a line of its own.
  const auto section = [](std::string_view what, auto measure) {
    std::print(stderr, "norvane_bench: {} ...", what);
    const auto start = harness::Clock::now();
    try {
      measure();
    } catch (...) {
      std::println(stderr, " failed");
      throw;
    }
    std::println(stderr, " {:.1f} s", harness::ns_between(start, harness::Clock::now()) / 1e9);
  };
  section("queues", [&] { measure_queues(plan, table); });
  nlohmann::json blocking;
  section("idle waits", [&] { blocking = measure_idle(plan); });
  // The logger and the pipeline run where the scheduler puts them, as the
  // program does.
  unpin(allowed);
  section("logger", [&] { measure_logger(plan, table); });
  section("pipeline", [&] { measure_pipeline(plan, table, options->quick ? 1 : kPipelineRuns); });
  run.ended = utc_text(std::chrono::system_clock::now());
  if (table.empty() && blocking.is_null()) {
    std::println(stderr, "norvane_bench: the filter selects nothing");
    return 2;
  }
  write_results(options->out_dir, run, table, blocking);
  std::println("Figures written to {}", (options->out_dir / "results.json").string());
  return 0;
}

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  return norvane::harness::run_tool("norvane_bench", argc, argv, norvane::bench::run);
}
