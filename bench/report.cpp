#include "bench/report.hpp"

#include <nlohmann/json.hpp>

#include <format>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace norvane::bench {
namespace {

using nlohmann::json;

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
       {std::pair{"waiting", row.name.waiting}, std::pair{"batch", row.name.batch},
        std::pair{"regime", row.name.regime}, std::pair{"element", row.name.element}}) {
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
                {"floor_after_ns", rep.floor_after_ns},
                {"floor_before_shared", rep.floor_before_shared}});
    }
    out["repetitions"].push_back(std::move(r));
  }
  if (row.paired) {
    out["capacity"] = row.capacity;
    out["variant"] = row.variant;
    out["leader"] = row.leader;
  }
  return out;
}

// Writes `text` into `file`, throwing when it cannot be written whole: a run
// whose file is cut short must not pass for one that was recorded.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out{file};
  if (!(out << text).flush()) {
    throw std::runtime_error(std::format("cannot write {}", file.string()));
  }
}

}  // namespace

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
  const std::string text = doc.dump(2) + '\n';
  write_file(dir / "results.json", text);
  write_file(dir / "runs" / (run.time + ".json"), text);
}

}  // namespace norvane::bench
