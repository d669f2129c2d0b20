#include "bench/report.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <format>
#include <fstream>
#include <print>
#include <string>
#include <string_view>

#include "bench/check.hpp"
#include "bench/stats.hpp"

namespace norvane::bench {
namespace {

using nlohmann::json;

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

std::string joined(const std::vector<double>& values) {
  std::string out;
  for (const double v : values) {
    out += std::format("{}{:.0f}", out.empty() ? "" : " ", v);
  }
  return out;
}

std::string_view waiting_key(Waiting w) { return w == Waiting::Spin ? "spin" : "yield"; }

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
    regimes += std::format(" {:<25}", regime_key(regime));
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

// One line per queue: the ring's own rate, then the ring over each queue, in
// every regime and element.
void print_verdict_table(const ThroughputFigures& t) {
  std::string regimes;
  std::string elements;
  for (const Regime regime : kRegimes) {
    regimes += std::format("  {:<19}", regime_key(regime));
    elements += std::format("  {:>8} {:>10}", "8-byte", "InputEvent");
  }
  println_trimmed(std::format("{:<30}{}", "", regimes));
  println_trimmed(std::format("{:<30}{}", "", elements));
  const QueueThroughput& ring = t.queues.front();
  std::string line = std::format("{:<30}", std::format("{} (M/s)", ring.name));
  for (const auto& by_element : ring.per_second) {
    line += std::format("  {:>8.1f} {:>10.1f}", summarize(by_element[0]).median / 1e6,
                        summarize(by_element[1]).median / 1e6);
  }
  println_trimmed(line);
  for (std::size_t q = 1; q < t.queues.size(); ++q) {
    line = std::format("{:<30}", std::format("ring / {}", t.queues[q].name));
    for (std::size_t g = 0; g < kRegimes.size(); ++g) {
      line += std::format("  {:>8.2f} {:>10.2f}",
                          ring_over(ring.per_second[g][0], t.queues[q].per_second[g][0]).geo_mean,
                          ring_over(ring.per_second[g][1], t.queues[q].per_second[g][1]).geo_mean);
    }
    println_trimmed(line);
  }
}

// Every queue's own rate and the ring over it with the range of the paired
// repetitions, one table per regime.
void print_detail_tables(const ThroughputFigures& t) {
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
}

json summary_json(const Summary& s) {
  return {{"median", s.median}, {"p99", s.p99}, {"min", s.min}, {"max", s.max}};
}

json throughput_json(const ThroughputFigures& t) {
  json rows = json::array();
  const QueueThroughput& ring = t.queues.front();
  for (std::size_t g = 0; g < kRegimes.size(); ++g) {
    for (std::size_t e = 0; e < kElements.size(); ++e) {
      for (const QueueThroughput& q : t.queues) {
        const Paired p = ring_over(ring.per_second[g][e], q.per_second[g][e]);
        const Waits& w = q.waits[g][e];
        rows.push_back(
            {{"regime", regime_key(kRegimes[g])},
             {"element", element_key(kElements[e])},
             {"queue", q.name},
             {"capacity", e == 0 ? q.word_capacity : q.event_capacity},
             {"per_second", summary_json(summarize(q.per_second[g][e]))},
             {"per_second_per_repetition", q.per_second[g][e]},
             {"ring_over_queue", {{"geo_mean", p.geo_mean}, {"min", p.min}, {"max", p.max}}},
             {"waits_per_element",
              {{"full", summarize(w.full).median}, {"empty", summarize(w.empty).median}}}});
      }
    }
  }
  return {{"waiting", waiting_key(t.waiting)},
          {"floor_ns_per_repetition", t.floor_ns},
          {"rows", std::move(rows)}};
}

// The chart's throughput panel: one line per way of waiting, regime and
// element, with the ring over each of its three peers.
void write_verdict(const std::filesystem::path& file, const std::vector<ThroughputFigures>& runs) {
  std::ofstream out{file};
  out << "case";
  const std::string_view peers[] = {"boost spsc_queue", "ReaderWriterQueue", "mutex + deque"};
  for (const std::string_view peer : peers) {
    out << std::format(" \"{}\"", peer);
  }
  out << '\n';
  for (const ThroughputFigures& t : runs) {
    const QueueThroughput& ring = t.queues.front();
    for (std::size_t g = 0; g < kRegimes.size(); ++g) {
      for (std::size_t e = 0; e < kElements.size(); ++e) {
        out << std::format("\"{} {} {}\"", waiting_key(t.waiting), regime_key(kRegimes[g]),
                           element_key(kElements[e]));
        for (const std::string_view peer : peers) {
          const auto q = std::ranges::find(t.queues, peer, &QueueThroughput::name);
          out << std::format(" {:.3f}",
                             q == t.queues.end()
                                 ? 0.0
                                 : ring_over(ring.per_second[g][e], q->per_second[g][e]).geo_mean);
        }
        out << '\n';
      }
    }
  }
  if (!out.flush()) {
    throw std::runtime_error(std::format("cannot write {}", file.string()));
  }
}

}  // namespace

void print_throughput(const ThroughputFigures& t, bool detail) {
  if (t.waiting == Waiting::Spin) {
    std::println(
        "1. Throughput, spinning: a side that finds the queue full or empty spins, with a");
    std::println("   pause, until it can go on. The ring's own rate (median of {} repetitions),",
                 t.repetitions);
    std::println("   then the ring's rate over each queue's from the same repetition (geometric");
    std::println("   mean; above 1.00 the ring moved more).");
  } else {
    std::println("\n1b. Throughput, yielding: as 1., but a waiting side gives up its time slice");
    std::println("   before it tries again, as the program's stages do.");
  }
  std::println("   Cache-line round trip in each repetition (ns): {}", joined(t.floor_ns));
  print_verdict_table(t);
  if (detail) {
    std::print("\nUsable capacity (8-byte / InputEvent):");
    for (const QueueThroughput& q : t.queues) {
      std::print(" {} {}/{};", q.name, q.word_capacity, q.event_capacity);
    }
    std::println("");
    print_detail_tables(t);
    print_waits(t);
  }
}

void print_round_trips(const std::vector<RoundTripSeries>& trips) {
  const RoundTripSeries& floor = trips.front();
  std::println("\n2. Round trip through two queues, ns (all trips of all repetitions; over the");
  std::println("   floor: each repetition's median over the floor's, geometric mean)");
  std::println("{:<21} {:>9} {:>9} {:>12}", "queue", "median", "p99", "over floor");
  for (const RoundTripSeries& s : trips) {
    const Summary sum = summarize(s.samples);
    std::println("{:<21} {:>9.0f} {:>9.0f} {:>12.2f}", s.name, sum.median, sum.p99,
                 over_floor(s, floor));
  }
}

void print_logger(const LoggerFigures& logger) {
  std::println("\n3. Logger, ns per call, standard output to /dev/null");
  std::println("{:<50} {:>8.2f}", "call filtered out by the level", logger.filtered_ns);
  std::println("{:<50} {:>8} {:>12} {:>10}", "printed line", "hot", "cold median", "cold p99");
  for (const LoggerPiece& p : logger.pieces) {
    std::println("{:<50} {:>8.0f} {:>12.0f} {:>10.0f}", p.what, p.hot_ns, p.cold_ns.median,
                 p.cold_ns.p99);
  }
}

void print_pipeline(const PipelineFigures& pipeline) {
  std::println("\n4. Pipeline, the program's own, {} runs of 30 ticks, output to /dev/null (us)",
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
  std::println(
      "events executed: {}, after their deadline: {}; run time (ms): median {:.1f}, "
      "max {:.1f}",
      pipeline.events, pipeline.late, run_ms.median, run_ms.max);
}

void write_results(const std::filesystem::path& dir, const Figures& figures) {
  json doc = {{"mode", figures.mode},
              {"cpus",
               {{"producer", figures.cpus.producer},
                {"consumer", figures.cpus.consumer},
                {"shared", figures.cpus.shared}}},
              {"repetitions", figures.repetitions}};
  if (!figures.throughput.empty()) {
    json runs = json::array();
    for (const ThroughputFigures& t : figures.throughput) {
      runs.push_back(throughput_json(t));
    }
    doc["throughput"] = std::move(runs);
    write_verdict(dir / "verdict.dat", figures.throughput);
  }
  if (figures.round_trips) {
    const auto& trips = *figures.round_trips;
    json series = json::array();
    for (const RoundTripSeries& s : trips) {
      series.push_back({{"queue", s.name},
                        {"ns", summary_json(summarize(s.samples))},
                        {"median_ns_per_repetition", s.rep_medians},
                        {"over_floor", over_floor(s, trips.front())}});
      write_distribution(dir / std::format("roundtrip_{}.dat", s.file), s.samples);
    }
    doc["round_trip"] = std::move(series);
  }
  if (figures.logger) {
    json lines = json::array();
    for (const LoggerPiece& p : figures.logger->pieces) {
      std::string what{p.what};
      what.erase(0, what.find_first_not_of(' '));
      lines.push_back({{"what", what}, {"hot_ns", p.hot_ns}, {"cold_ns", summary_json(p.cold_ns)}});
    }
    doc["logger"] = {{"filtered_ns", figures.logger->filtered_ns}, {"line", std::move(lines)}};
  }
  if (figures.pipeline) {
    const PipelineFigures& pipe = *figures.pipeline;
    doc["pipeline"] = {{"runs", pipe.runs},
                       {"events", pipe.events},
                       {"late", pipe.late},
                       {"hop_us", summary_json(summarize(pipe.hop_us))},
                       {"line_us", summary_json(summarize(pipe.line_us))},
                       {"event_us", summary_json(summarize(pipe.total_us))},
                       {"run_ms", summary_json(summarize(pipe.run_ms))}};
    write_distribution(dir / "pipeline_hop.dat", pipe.hop_us);
    write_distribution(dir / "pipeline_line.dat", pipe.line_us);
    write_distribution(dir / "pipeline_latency.dat", pipe.total_us);
  }
  const std::filesystem::path file = dir / "results.json";
  std::ofstream out{file};
  out << doc.dump(2) << '\n';
  if (!out.flush()) {
    throw std::runtime_error(std::format("cannot write {}", file.string()));
  }
}

void check_results(const std::filesystem::path& dir, const Figures& figures) {
  const std::filesystem::path file = dir / "results.json";
  const auto fail = [&](std::string_view what) { throw Failure("results", file.string(), what); };
  std::ifstream in{file};
  const json doc = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    fail("does not parse as JSON");
  }
  const auto present = [&](std::string_view key, bool ran) {
    if (doc.contains(key) != ran) {
      fail(std::format("section \"{}\" is {} though it {}", key, ran ? "missing" : "present",
                       ran ? "ran" : "did not run"));
    }
  };
  present("throughput", !figures.throughput.empty());
  present("round_trip", figures.round_trips.has_value());
  present("logger", figures.logger.has_value());
  present("pipeline", figures.pipeline.has_value());
  for (std::size_t i = 0; i < figures.throughput.size(); ++i) {
    const ThroughputFigures& t = figures.throughput[i];
    const json& run = doc["throughput"].at(i);
    const std::size_t rows = t.queues.size() * kRegimes.size() * kElements.size();
    if (run.at("waiting") != waiting_key(t.waiting) || run.at("rows").size() != rows ||
        run.at("floor_ns_per_repetition").size() != t.floor_ns.size()) {
      fail(std::format("throughput, {}: not the {} rows measured", waiting_key(t.waiting), rows));
    }
    for (const json& row : run.at("rows")) {
      if (row.at("per_second_per_repetition").size() != static_cast<std::size_t>(t.repetitions) ||
          !(row.at("per_second").at("median").get<double>() > 0)) {
        fail(std::format("throughput, {}: row for {} is not what was measured",
                         waiting_key(t.waiting), row.at("queue").get<std::string>()));
      }
    }
  }
  if (figures.round_trips && doc["round_trip"].size() != figures.round_trips->size()) {
    fail("round trip: not the series measured");
  }
  if (figures.logger && doc["logger"].at("line").size() != figures.logger->pieces.size()) {
    fail("logger: not the lines measured");
  }
  if (figures.pipeline && doc["pipeline"].at("events") != figures.pipeline->events) {
    fail("pipeline: not the events measured");
  }
}

}  // namespace norvane::bench
