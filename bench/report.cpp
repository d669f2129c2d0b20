#include "bench/report.hpp"

#include <algorithm>
#include <format>
#include <fstream>
#include <print>
#include <string>
#include <string_view>

#include "bench/stats.hpp"

namespace norvane::bench {
namespace {

// The ring's figure over the queue's, paired by repetition: above 1, the ring
// moved more elements per second.
struct Paired {
  double geo_mean = 0;
  double min = 0;
  double max = 0;
};

Paired ring_over(const std::vector<double>& ring, const std::vector<double>& queue) {
  const std::vector<double> ratios = paired_ratios(ring, queue);
  if (ratios.empty()) {
    return {};
  }
  return {.geo_mean = geometric_mean(ratios),
          .min = std::ranges::min(ratios),
          .max = std::ranges::max(ratios)};
}

// The queue's median round trip over the floor's, paired by repetition.
double over_floor(const RoundTripSeries& queue, const RoundTripSeries& floor) {
  return geometric_mean(paired_ratios(queue.rep_medians, floor.rep_medians));
}

std::string join(const std::vector<double>& values, std::string_view format_one) {
  std::string out;
  for (const double v : values) {
    out += out.empty() ? "" : " ";
    out += std::vformat(format_one, std::make_format_args(v));
  }
  return out;
}

// Tables padded on the left need no padding at the end of a line.
void println_trimmed(std::string_view line) {
  std::println("{}", line.substr(0, line.find_last_not_of(' ') + 1));
}

// Which side waited, by regime and element: tells a queue limited by its
// producer from one limited by its consumer.
void print_waits(const ThroughputFigures& t) {
  std::println("\nWaits per element moved, median of the repetitions: the producer finding the");
  std::println("queue full / the consumer finding it empty");
  std::string regimes;
  std::string elements;
  for (const Regime regime : kRegimes) {
    const std::string_view name = regime_name(regime);
    regimes += std::format(" {:<25}", name.substr(0, name.find(" (")));
    elements += std::format(" {:<12} {:<12}", "8-byte", "InputEvent");
  }
  println_trimmed(std::format("{:<21}{}", "", regimes));
  println_trimmed(std::format("{:<21}{}", "queue", elements));
  for (const QueueThroughput& q : t.queues) {
    std::string line = std::format("{:<21}", q.name);
    for (const auto& by_element : q.waits) {
      for (const Waits& w : by_element) {
        line +=
            std::format(" {:>5.2f}/{:<6.2f}", summarize(w.full).median, summarize(w.empty).median);
      }
    }
    println_trimmed(line);
  }
}

}  // namespace

void print_throughput(const ThroughputFigures& t) {
  if (t.waiting == Waiting::Spin) {
    std::println("1. Throughput, million elements per second: median of {} repetitions, and the",
                 t.repetitions);
    std::println("   ring's figure over each queue's from the same repetition (geometric mean");
    std::println("   [min, max]; above 1.00 the ring moved more). A side that finds the queue");
    std::println("   full or empty spins, with a pause, until it can go on.");
  } else {
    std::println("\n1b. Throughput as in 1., but a side that finds the queue full or empty gives");
    std::println("   up its time slice before it tries again, as the program's stages do.");
  }
  std::println("   Cache-line round trip measured in each repetition (ns): {}",
               join(t.floor_ns, "{:.0f}"));
  std::print("   Usable capacity (8-byte / InputEvent):");
  for (const QueueThroughput& q : t.queues) {
    std::print(" {} {}/{};", q.name, q.word_capacity, q.event_capacity);
  }
  std::println("");
  const QueueThroughput& ring = t.queues.front();
  for (std::size_t g = 0; g < kRegimes.size(); ++g) {
    std::println("\n{}", regime_name(kRegimes[g]));
    std::println("{:<21} {:>34} {:>34}", "queue", element_name(Element::Word),
                 element_name(Element::Event));
    for (const QueueThroughput& q : t.queues) {
      std::print("{:<21}", q.name);
      for (std::size_t e = 0; e < kElements.size(); ++e) {
        const Summary s = summarize(q.per_second[g][e]);
        const Paired p = ring_over(ring.per_second[g][e], q.per_second[g][e]);
        std::print(" {:>7.1f}  ring/q {:>5.2f} [{:>4.2f}, {:>4.2f}]", s.median / 1e6, p.geo_mean,
                   p.min, p.max);
      }
      std::println("");
    }
  }
  print_waits(t);
}

void print_round_trips(const std::vector<RoundTripSeries>& trips) {
  const RoundTripSeries& floor = trips.front();
  std::println("\n2. Round trip through two queues, nanoseconds (all trips of all repetitions;");
  std::println("   over the floor: each repetition's median over the floor's, geometric mean)");
  std::println("{:<21} {:>9} {:>9} {:>12}", "queue", "median", "p99", "over floor");
  for (const RoundTripSeries& s : trips) {
    const Summary sum = summarize(s.samples);
    std::println("{:<21} {:>9.0f} {:>9.0f} {:>12.2f}", s.name, sum.median, sum.p99,
                 over_floor(s, floor));
  }
}

void print_logger(const LoggerFigures& logger) {
  std::println("\n3. Logger, nanoseconds per call, standard output to /dev/null");
  std::println("{:<50} {:>8.2f}", "call filtered out by the level", logger.filtered_ns);
  std::println("{:<50} {:>8} {:>12} {:>10}", "printed line and its pieces", "hot", "cold median",
               "cold p99");
  for (const LoggerPiece& p : logger.pieces) {
    std::println("{:<50} {:>8.0f} {:>12.0f} {:>10.0f}", p.what, p.hot_ns, p.cold_ns.median,
                 p.cold_ns.p99);
  }
}

void print_pipeline(const PipelineFigures& pipeline) {
  std::println("\n4. Pipeline, {} runs of 30 ticks, standard output to /dev/null (us)",
               pipeline.runs);
  std::println("{:<40} {:>8} {:>8} {:>8}", "", "median", "p99", "max");
  const auto row = [](std::string_view what, const std::vector<double>& us) {
    const Summary s = summarize(us);
    std::println("{:<40} {:>8.1f} {:>8.1f} {:>8.1f}", what, s.median, s.p99, s.max);
  };
  row("hop: encoding to pop (input_ring)", pipeline.hop_us);
  row("line: pop to line written (logger)", pipeline.line_us);
  row("event: encoding to line written", pipeline.total_us);
  const Summary run_ms = summarize(pipeline.run_ms);
  std::println("events executed: {}, after their deadline: {}", pipeline.events, pipeline.late);
  std::println("run time (ms): median {:.1f}, max {:.1f}, against 300 ms of sleeps", run_ms.median,
               run_ms.max);
}

void write_results(const std::filesystem::path& dir, const Figures& figures) {
  const ThroughputFigures& t = figures.throughput;
  std::ofstream json{dir / "results.json"};
  json << "{\n";
  json << std::format(R"(  "cpus": {{"producer": {}, "consumer": {}, "shared": {}}},)"
                      "\n",
                      figures.cpus.producer, figures.cpus.consumer, figures.cpus.shared);
  json << std::format(R"(  "repetitions": {}, "floor_ns_per_repetition": [{}],)"
                      "\n",
                      t.repetitions, join(t.floor_ns, "{:.1f}"));
  json << "  \"throughput\": [\n";
  bool first = true;
  for (const ThroughputFigures* run : {&figures.throughput, &figures.yielding}) {
    const QueueThroughput& ring = run->queues.front();
    for (std::size_t g = 0; g < kRegimes.size(); ++g) {
      for (std::size_t e = 0; e < kElements.size(); ++e) {
        for (const QueueThroughput& q : run->queues) {
          const Paired p = ring_over(ring.per_second[g][e], q.per_second[g][e]);
          const Waits& w = q.waits[g][e];
          json << std::format(
              R"({}    {{"waiting": "{}", "regime": "{}", "element": "{}", "queue": "{}", "capacity": {}, )"
              R"("per_second": {}, "ring_over_queue": {{"geo_mean": {:.3f}, "min": {:.3f}, "max": {:.3f}}}, )"
              R"("waits_per_element": {{"full": {:.3f}, "empty": {:.3f}}}}})",
              first ? "" : ",\n", run->waiting == Waiting::Spin ? "spin" : "yield",
              regime_name(kRegimes[g]), element_name(kElements[e]), q.name,
              e == 0 ? q.word_capacity : q.event_capacity, to_json(summarize(q.per_second[g][e])),
              p.geo_mean, p.min, p.max, summarize(w.full).median, summarize(w.empty).median);
          first = false;
        }
      }
    }
  }
  json << "\n  ],\n  \"round_trip_ns\": [\n";
  for (std::size_t i = 0; i < figures.round_trips.size(); ++i) {
    const RoundTripSeries& s = figures.round_trips[i];
    json << std::format(R"(    {{"queue": "{}", "trips": {}, "over_floor": {:.3f}}}{})"
                        "\n",
                        s.name, to_json(summarize(s.samples)),
                        over_floor(s, figures.round_trips.front()),
                        i + 1 < figures.round_trips.size() ? "," : "");
    write_distribution(dir / std::format("roundtrip_{}.dat", s.file), s.samples);
  }
  json << "  ],\n";
  json << std::format(R"(  "logger_ns": {{"filtered": {:.2f}, "pieces": [)",
                      figures.logger.filtered_ns);
  for (std::size_t i = 0; i < figures.logger.pieces.size(); ++i) {
    const LoggerPiece& p = figures.logger.pieces[i];
    std::string what{p.what};
    what.erase(0, what.find_first_not_of(' '));
    json << std::format(R"({}{{"what": "{}", "hot": {:.1f}, "cold": {}}})", i == 0 ? "" : ", ",
                        what, p.hot_ns, to_json(p.cold_ns));
  }
  json << "]},\n";
  const PipelineFigures& pipe = figures.pipeline;
  json << std::format(
      R"(  "pipeline": {{"runs": {}, "events": {}, "late": {}, "hop_us": {}, "line_us": {}, "event_us": {}, "run_ms": {}}})"
      "\n",
      pipe.runs, pipe.events, pipe.late, to_json(summarize(pipe.hop_us)),
      to_json(summarize(pipe.line_us)), to_json(summarize(pipe.total_us)),
      to_json(summarize(pipe.run_ms)));
  json << "}\n";
  write_distribution(dir / "pipeline_hop.dat", pipe.hop_us);
  write_distribution(dir / "pipeline_line.dat", pipe.line_us);
  write_distribution(dir / "pipeline_latency.dat", pipe.total_us);
}

}  // namespace norvane::bench
