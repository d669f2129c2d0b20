#include "bench/report.hpp"

#include "bench/queues.hpp"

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

std::vector<double> each(const Row& row, Sample Rep::* side, double Sample::* field) {
  std::vector<double> out;
  out.reserve(row.reps.size());
  for (const Rep& rep : row.reps) {
    out.push_back(rep.*side.*field);
  }
  return out;
}

double median(const Row& row, Sample Rep::* side, double Sample::* field) {
  return summarize(each(row, side, field)).median;
}

std::vector<double> floors(const Row& row) {
  std::vector<double> out;
  for (const Rep& rep : row.reps) {
    out.insert(out.end(), {rep.floor_before_ns, rep.floor_after_ns});
  }
  return out;
}

std::string range(const std::vector<double>& values, int digits) {
  if (values.size() < 2) {
    return "";
  }
  const auto [lo, hi] = std::ranges::minmax(values);
  return std::format("[{:.{}f}, {:.{}f}]", lo, digits, hi, digits);
}

// A section's columns after the name, and each row's cells under them.
std::vector<std::string> heads(const SectionInfo& s, bool paired) {
  if (!paired) {
    return {"median", s.has_p99 ? "p99" : "", "range"};
  }
  std::vector<std::string> out = {"ring", "queue", "ratio", "ratio range", "floor ns"};
  if (s.has_waits) {
    out.emplace_back("waits full/empty");
  }
  return out;
}

std::vector<std::string> cells(const Row& row) {
  const SectionInfo& s = info(row.name.section);
  const auto figure = [&](double v) { return std::format("{:.{}f}", v * s.scale, s.digits); };
  if (!row.paired) {
    const Summary sum = pooled(row);
    std::vector<double> values = each(row, &Rep::queue, &Sample::value);
    std::ranges::transform(values, values.begin(), [&](double v) { return v * s.scale; });
    return {figure(sum.median), sum.p99 > 0 ? figure(sum.p99) : "", range(values, s.digits)};
  }
  const std::vector<double> ratios = ring_ratios(row);
  std::vector<std::string> out = {figure(median(row, &Rep::ring, &Sample::value)),
                                  figure(median(row, &Rep::queue, &Sample::value)),
                                  std::format("{:.2f}", geometric_mean(ratios)), range(ratios, 2),
                                  std::format("{:.0f}", summarize(floors(row)).median)};
  if (s.has_waits) {
    out.push_back(std::format("{:.2f}/{:.2f}", median(row, &Rep::queue, &Sample::full),
                              median(row, &Rep::queue, &Sample::empty)));
  }
  return out;
}

// Words, a line at most this long, the lines after the first indented.
void print_wrapped(std::string_view text, std::size_t width) {
  std::string line;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (!line.empty() && line.size() + (end - at) >= width) {
      std::println("{}", line.substr(0, line.size() - 1));
      line = "  ";
    }
    line += text.substr(at, end - at);
    line += ' ';
    at = end + 1;
  }
  std::println("{}", line.substr(0, line.size() - 1));
}

// The section's title, then its rows, the name first; every column as wide
// as its widest cell.
void print_section(int number, const SectionInfo& s, const std::vector<const Row*>& rows) {
  std::vector<std::vector<std::string>> lines = {{""}};
  for (std::string& head : heads(s, rows.front()->paired)) {
    lines.front().push_back(std::move(head));
  }
  for (const Row* row : rows) {
    lines.push_back({row->name.text().substr(s.key.size() + 1)});
    for (std::string& cell : cells(*row)) {
      lines.back().push_back(std::move(cell));
    }
  }
  std::vector<std::size_t> widths(lines.front().size());
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      widths[c] = std::max(widths[c], line[c].size());
    }
  }
  std::println("");
  print_wrapped(std::format("{}. {} Figures in {}.", number, s.title, s.unit), 90);
  for (const auto& line : lines) {
    std::string text = std::format("{:<{}}", line.front(), widths.front());
    for (std::size_t c = 1; c < line.size(); ++c) {
      text += std::format("  {:>{}}", line[c], widths[c]);
    }
    std::println("{}", text.substr(0, text.find_last_not_of(' ') + 1));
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
  const Summary sum = pooled(row);
  json out = {
      {"name", row.name.text()},
      {"section", s.key},
      {"what", row.name.what},
      {"unit", s.unit},
      {"scale", s.scale},
      {"paired", row.paired},
      {"summary", {{"median", sum.median}, {"p99", sum.p99}, {"min", sum.min}, {"max", sum.max}}},
      {"repetitions", json::array()}};
  for (const auto& [key, part] :
       {std::pair{"waiting", row.name.waiting}, std::pair{"regime", row.name.regime},
        std::pair{"element", row.name.element}}) {
    if (!part.empty()) {
      out[key] = part;
    }
  }
  for (const Rep& rep : row.reps) {
    json r = {{"queue", sample_json(rep.queue, s)}};
    if (row.paired) {
      r.update({{"ring", sample_json(rep.ring, s)},
                {"ring_first", rep.ring_first},
                {"floor_before_ns", rep.floor_before_ns},
                {"floor_after_ns", rep.floor_after_ns}});
    }
    out["repetitions"].push_back(std::move(r));
  }
  if (row.paired) {
    const std::vector<double> ratios = ring_ratios(row);
    out["capacity"] = row.capacity;
    out["ring_over_queue"] = {{"geo_mean", geometric_mean(ratios)},
                              {"min", std::ranges::min(ratios)},
                              {"max", std::ranges::max(ratios)}};
  }
  return out;
}

// A file written whole or not at all. The chart's data comes in blocks that
// gnuplot counts and names: two blank lines between blocks, each block's title,
// in quotes, as its first line.
class OutFile {
 public:
  explicit OutFile(std::filesystem::path file) : file_{std::move(file)}, out_{file_} {}
  std::ofstream& out() { return out_; }
  std::ofstream& block(std::string_view title) {
    out_ << (out_.tellp() > 0 ? "\n\n" : "") << std::format("\"{}\"\n", title);
    return out_;
  }
  void close() {
    if (!out_.flush()) {
      throw std::runtime_error(std::format("cannot write {}", file_.string()));
    }
  }

 private:
  std::filesystem::path file_;
  std::ofstream out_;
};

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
      print_section(++number, s, rows);
    }
  }
}

void write_results(const std::filesystem::path& dir, const Run& run, const Table& table) {
  json doc = {{"format", kRunFormat},
              {"mode", run.mode},
              {"commit", run.commit},
              {"machine", run.machine},
              {"time", run.time},
              {"ended", run.ended},
              {"sitting", run.sitting},
              {"cpus",
               {{"producer", run.cpus.producer},
                {"consumer", run.cpus.consumer},
                {"shared", run.cpus.shared}}},
              {"repetitions", run.repetitions},
              {"rows", json::array()}};
  for (const Row& row : table) {
    doc["rows"].push_back(row_json(row));
  }
  std::filesystem::create_directories(dir / "runs");
  for (const std::filesystem::path& file :
       {dir / "results.json", dir / "runs" / (run.time + ".json")}) {
    OutFile out{file};
    out.out() << doc.dump(2) << '\n';
    out.close();
  }
}

void write_chart_data(const std::filesystem::path& dir, const Table& table) {
  // verdict.dat: a block per queue, in the order they first appear, with a
  // line per throughput cell: the ring's ratio, lowest and highest.
  OutFile verdict{dir / "verdict.dat"};
  std::vector<std::string> queues;
  for (const Row& row : table) {
    if (row.name.section == Section::Throughput && !std::ranges::contains(queues, row.name.what)) {
      queues.push_back(row.name.what);
    }
  }
  for (const std::string& queue : queues) {
    std::ofstream& out = verdict.block(queue);
    for (const Row& row : table) {
      if (row.name.section == Section::Throughput && row.name.what == queue) {
        const std::vector<double> ratios = ring_ratios(row);
        out << std::format("\"{} {} {}\" {:.3f} {:.3f} {:.3f}\n", row.name.waiting, row.name.regime,
                           row.name.element, geometric_mean(ratios), std::ranges::min(ratios),
                           std::ranges::max(ratios));
      }
    }
  }
  verdict.close();

  // roundtrip.dat and pipeline.dat: a distribution per block. The ring's
  // round trips are pooled over its pairs; the floor is each of its
  // measurements' median.
  OutFile trips{dir / "roundtrip.dat"};
  OutFile pipeline{dir / "pipeline.dat"};
  std::vector<double> ring;
  std::vector<double> floor;
  for (const Row& row : table) {
    if (row.name.section == Section::RoundTrip) {
      for (const Rep& rep : row.reps) {
        ring.insert(ring.end(), rep.ring.trips.begin(), rep.ring.trips.end());
      }
      std::ranges::copy(floors(row), std::back_inserter(floor));
    }
  }
  if (!ring.empty()) {
    write_distribution(trips.block("cache-line floor (median of each measurement)"), floor);
    write_distribution(trips.block(RingQueue<int>::kName), ring);
  }
  for (const Row& row : table) {
    std::vector<double> all;
    for (const Rep& rep : row.reps) {
      all.insert(all.end(), rep.queue.trips.begin(), rep.queue.trips.end());
    }
    if (!all.empty() && row.name.section != Section::Logger) {
      write_distribution(
          (row.name.section == Section::RoundTrip ? trips : pipeline).block(row.name.what), all);
    }
  }
  trips.close();
  pipeline.close();
}

}  // namespace norvane::bench
