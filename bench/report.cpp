#include "bench/report.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <format>
#include <fstream>
#include <print>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvane::bench {
namespace {

using nlohmann::json;

// The printed tables' columns: the name, then figures of one width.
constexpr std::size_t kFigure = 9;
constexpr std::size_t kRange = 16;
constexpr std::size_t kTitleWidth = 88;

// The row's name below its section: what the columns are about.
std::string_view local_name(const std::string& name, Section section) {
  return std::string_view{name}.substr(info(section).key.size() + 1);
}

std::string figure(double value, const SectionInfo& s) {
  return std::format("{:>{}.{}f}", value * s.scale, kFigure, s.digits);
}

std::string range(const std::vector<double>& values) {
  if (values.size() < 2) {
    return std::string(kRange, ' ');
  }
  const auto [lo, hi] = std::ranges::minmax(values);
  return std::format("{:>{}}", std::format("[{:.2f}, {:.2f}]", lo, hi), kRange);
}

std::vector<double> values(const Row& row, Sample Rep::* side, double Sample::* field) {
  std::vector<double> out;
  for (const Rep& rep : row.reps) {
    out.push_back(rep.*side.*field);
  }
  return out;
}

std::vector<double> floors(const Row& row) {
  std::vector<double> out;
  for (const Rep& rep : row.reps) {
    out.push_back(rep.floor_before_ns);
    out.push_back(rep.floor_after_ns);
  }
  return out;
}

double median_of(const Row& row, Sample Rep::* side, double Sample::* field) {
  return summarize(values(row, side, field)).median;
}

void print_wrapped(std::string_view text, std::string_view indent) {
  std::string line;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    if (!line.empty() && line.size() + 1 + word.size() > kTitleWidth) {
      std::println("{}", line);
      line = indent;
    } else if (!line.empty() && line != indent) {
      line += ' ';
    }
    line += word;
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  }
  std::println("{}", line);
}

void print_section(const SectionInfo& s, int number, const std::vector<const Row*>& rows) {
  std::println("");
  print_wrapped(std::format("{}. {} Figures in {}.", number, s.title, s.unit), "   ");
  std::size_t width = 0;
  for (const Row* row : rows) {
    width = std::max(width, local_name(row->name.text(), s.section).size());
  }
  const bool paired = rows.front()->paired;
  std::string header = std::format("{:<{}}", "", width);
  if (paired) {
    header += std::format(" {:>{}} {:>{}} {:>{}} {:>{}} {:>{}}", "ring", kFigure, "queue", kFigure,
                          "ratio", kFigure, "ratio range", kRange, "floor ns", kFigure);
    header += s.has_waits ? std::format(" {:>{}}", "waits full/empty", kFigure + 8) : "";
  } else {
    header += std::format(" {:>{}} {:>{}} {:>{}}", "median", kFigure, s.has_p99 ? "p99" : "",
                          kFigure, "range", kRange);
  }
  std::println("{}", header);
  for (const Row* row : rows) {
    std::string line = std::format("{:<{}}", local_name(row->name.text(), s.section), width);
    if (paired) {
      const std::vector<double> ratios = ring_ratios(*row);
      line += std::format(
          " {} {} {:>{}.2f} {} {:>{}.0f}", figure(median_of(*row, &Rep::ring, &Sample::value), s),
          figure(median_of(*row, &Rep::queue, &Sample::value), s), geometric_mean(ratios), kFigure,
          range(ratios), summarize(floors(*row)).median, kFigure);
      if (s.has_waits) {
        line += std::format(" {:>{}.2f}/{:<5.2f}", median_of(*row, &Rep::queue, &Sample::full),
                            kFigure + 2, median_of(*row, &Rep::queue, &Sample::empty));
      }
    } else {
      const Summary sum = pooled(*row);
      const std::vector<double> per_rep = values(*row, &Rep::queue, &Sample::value);
      std::vector<double> scaled;
      for (const double v : per_rep) {
        scaled.push_back(v * s.scale);
      }
      line += std::format(" {} {} {}", figure(sum.median, s),
                          s.has_p99 && sum.p99 > 0 ? figure(sum.p99, s) : std::string(kFigure, ' '),
                          range(scaled));
    }
    std::println("{}", line.substr(0, line.find_last_not_of(' ') + 1));
  }
}

json sample_json(const Sample& sample, const SectionInfo& s) {
  json out = {{"value", sample.value}};
  if (s.has_p99) {
    out["p99"] = sample.p99;
  }
  if (s.has_waits) {
    out["full"] = sample.full;
    out["empty"] = sample.empty;
  }
  return out;
}

json row_json(const Row& row) {
  const SectionInfo& s = info(row.name.section);
  json out = {{"name", row.name.text()}, {"section", s.key}};
  for (const auto& [key, part] :
       {std::pair{"waiting", row.name.waiting}, std::pair{"regime", row.name.regime},
        std::pair{"element", row.name.element}}) {
    if (!part.empty()) {
      out[key] = part;
    }
  }
  out["what"] = row.name.what;
  out["unit"] = s.unit;
  out["scale"] = s.scale;
  out["paired"] = row.paired;
  const Summary sum = pooled(row);
  out["summary"] = {{"median", sum.median}, {"p99", sum.p99}, {"min", sum.min}, {"max", sum.max}};
  json reps = json::array();
  for (const Rep& rep : row.reps) {
    json r = {{"queue", sample_json(rep.queue, s)}};
    if (row.paired) {
      r["ring"] = sample_json(rep.ring, s);
      r["ring_first"] = rep.ring_first;
      r["floor_before_ns"] = rep.floor_before_ns;
      r["floor_after_ns"] = rep.floor_after_ns;
    }
    reps.push_back(std::move(r));
  }
  out["repetitions"] = std::move(reps);
  if (row.paired) {
    const std::vector<double> ratios = ring_ratios(row);
    out["capacity"] = row.capacity;
    out["ring_over_queue"] = {{"geo_mean", geometric_mean(ratios)},
                              {"min", std::ranges::min(ratios)},
                              {"max", std::ranges::max(ratios)}};
  }
  return out;
}

void close(std::ofstream& out, const std::filesystem::path& file) {
  if (!out.flush()) {
    throw std::runtime_error(std::format("cannot write {}", file.string()));
  }
}

// A block of the chart's data: two blank lines before it unless it is the
// file's first, then its title as its first line, in quotes, so that gnuplot
// counts the blocks and names each.
void begin_block(std::ofstream& out, std::string_view title) {
  if (out.tellp() > 0) {
    out << "\n\n";
  }
  out << std::format("\"{}\"\n", title);
}

}  // namespace

void print_table(const Table& table) {
  int number = 0;
  for (const SectionInfo& s : kSections) {
    std::vector<const Row*> rows;
    for (const Row& row : table) {
      if (row.name.section == s.section) {
        rows.push_back(&row);
      }
    }
    if (!rows.empty()) {
      print_section(s, ++number, rows);
    }
  }
}

void write_results(const std::filesystem::path& dir, const Run& run, const Table& table) {
  json rows = json::array();
  for (const Row& row : table) {
    rows.push_back(row_json(row));
  }
  const json doc = {{"mode", run.mode},
                    {"cpus",
                     {{"producer", run.cpus.producer},
                      {"consumer", run.cpus.consumer},
                      {"shared", run.cpus.shared}}},
                    {"repetitions", run.repetitions},
                    {"rows", std::move(rows)}};
  const std::filesystem::path file = dir / "results.json";
  std::ofstream out{file};
  out << doc.dump(2) << '\n';
  close(out, file);
}

void write_chart_data(const std::filesystem::path& dir, const Table& table) {
  // verdict.dat: per queue, a line per throughput cell with the ring's ratio
  // (geometric mean, lowest, highest); the queues in the order they first
  // appear.
  std::vector<std::string> queues;
  for (const Row& row : table) {
    if (row.name.section == Section::Throughput && !std::ranges::contains(queues, row.name.what)) {
      queues.push_back(row.name.what);
    }
  }
  const std::filesystem::path verdict = dir / "verdict.dat";
  std::ofstream out{verdict};
  for (const std::string& queue : queues) {
    begin_block(out, queue);
    for (const Row& row : table) {
      if (row.name.section == Section::Throughput && row.name.what == queue) {
        const std::vector<double> ratios = ring_ratios(row);
        out << std::format("\"{} {} {}\" {:.3f} {:.3f} {:.3f}\n", row.name.waiting, row.name.regime,
                           row.name.element, geometric_mean(ratios), std::ranges::min(ratios),
                           std::ranges::max(ratios));
      }
    }
  }
  close(out, verdict);

  // roundtrip.dat and pipeline.dat: one distribution per block. The ring's
  // round trips are pooled over its pairs; the floor is each of its
  // measurements' median.
  const std::filesystem::path round_trip = dir / "roundtrip.dat";
  out = std::ofstream{round_trip};
  std::vector<double> ring_trips;
  std::vector<double> floor_ns;
  for (const Row& row : table) {
    if (row.name.section == Section::RoundTrip) {
      for (const Rep& rep : row.reps) {
        ring_trips.insert(ring_trips.end(), rep.ring.trips.begin(), rep.ring.trips.end());
      }
      std::ranges::copy(floors(row), std::back_inserter(floor_ns));
    }
  }
  if (!ring_trips.empty()) {
    begin_block(out, "cache-line floor (median of each measurement)");
    write_distribution(out, floor_ns);
    begin_block(out, RingQueue<int>::kName);
    write_distribution(out, ring_trips);
  }
  const std::filesystem::path pipeline = dir / "pipeline.dat";
  std::ofstream pipe{pipeline};
  for (const Row& row : table) {
    std::ofstream& file = row.name.section == Section::Pipeline ? pipe : out;
    if (row.name.section != Section::RoundTrip && row.name.section != Section::Pipeline) {
      continue;
    }
    std::vector<double> trips;
    for (const Rep& rep : row.reps) {
      trips.insert(trips.end(), rep.queue.trips.begin(), rep.queue.trips.end());
    }
    if (!trips.empty()) {
      begin_block(file, row.name.what);
      write_distribution(file, trips);
    }
  }
  close(out, round_trip);
  close(pipe, pipeline);
}

}  // namespace norvane::bench
