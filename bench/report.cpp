/*
 * Turns a run's table of measurements into one JSON document and stores it on disk, and gathers
 * the description of the build that goes into it. Control enters write_results, which builds the
 * document top down: run and build first, then row_json for each row, which calls sample_json for
 * each repetition's figures. Values that do not apply are left out as keys, so a reader must test
 * for a key before using it. compiled_with is separate: its result reaches the document only
 * through run.build.
 */
#include "bench/report.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <format>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <version>

#include "bench/configured.hpp"
#include "bench/queues.hpp"

namespace norvane::bench {
namespace {

using nlohmann::json;

json sample_json(const Sample& sample, const SectionInfo& s) {
  // The inner pair starts with a string, so the JSON library reads this list as an object with one
  // key, not as an array.
  json out = {{"value", sample.value}};
  if (s.has_p99) {
    out["p99"] = sample.p99;
  }
  if (s.has_p999) {
    out["p999"] = sample.p999;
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
  // The braced list deduces one pair type for its four entries, so the name parts must share a
  // type. An empty part gets no key.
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
      // update merges these keys into r, keeping the "queue" entry set above.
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

json build_json(const Build& build) {
  // Starts as an object so that a build without peers is written as {} and not null. Peers are
  // keyed by name, so a repeated name keeps only the last entry.
  json peers = json::object();
  for (const Build::Peer& peer : build.peers) {
    peers[peer.name] = {{"package", peer.package}, {"version", peer.version}};
  }
  return {{"compiler", build.compiler}, {"flags", build.flags},   {"library", build.library},
          {"kernel", build.kernel},     {"commit", build.commit}, {"peers", std::move(peers)}};
}

// The standard library this source was compiled against.
std::string standard_library() {
#if defined(_LIBCPP_VERSION)
  // The macro packs two decimal digits per part: 190107 gives 19, then 1901 % 100 = 1, then 7, so
  // "libc++ 19.1.7".
  return std::format("libc++ {}.{}.{}", _LIBCPP_VERSION / 10000, _LIBCPP_VERSION / 100 % 100,
                     _LIBCPP_VERSION % 100);
#elif defined(_GLIBCXX_RELEASE)
  return std::format("libstdc++ {} ({})", _GLIBCXX_RELEASE, __GLIBCXX__);
#else
  return "unknown";
#endif
}

// Writes `text` into `file`, throwing when it cannot be written whole: a run
// whose file is cut short must not pass for one that was recorded.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out{file};
  // Small writes can sit in the stream's buffer, so the state is tested only after the flush. A
  // failed open also leaves the stream failed and ends here.
  if (!(out << text).flush()) {
    throw std::runtime_error(std::format("cannot write {}", file.string()));
  }
}

}  // namespace

Build compiled_with(std::span<const std::pair<std::string_view, std::string_view>> packages) {
  Build build{.compiler = std::string{configured::kCompiler},
              .flags = std::string{configured::kFlags},
              .library = standard_library(),
              .kernel = std::string{configured::kKernel},
              .commit = std::string{configured::kCommit}};
  for (const auto& [name, package] : packages) {
    // Kept for contenders marked kNotAPackage, which skip the lookup.
    std::string_view version = "this project";
    if (package != kNotAPackage) {
      const auto* found = std::ranges::find(configured::kPackages, package,
                                            &std::pair<std::string_view, std::string_view>::first);
      if (found == std::ranges::end(configured::kPackages)) {
        // A logic_error, since the contender list and the build's configuration disagree, which no
        // rerun can change.
        throw std::logic_error(
            std::format("{} comes from {}, whose version bench/CMakeLists.txt does not ask for",
                        name, package.empty() ? "no package it names" : package));
      }
      version = found->second;
    }
    build.peers.push_back({.name = std::string{name},
                           .package = std::string{package},
                           .version = std::string{version}});
  }
  return build;
}

void write_results(const std::filesystem::path& dir, const Run& run, const Table& table,
                   const json& blocking) {
  // The default json type sorts object keys, so the file lists them alphabetically, not in this
  // order.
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
              {"build", build_json(run.build)},
              {"rows", json::array()}};
  for (const Row& row : table) {
    doc["rows"].push_back(row_json(row));
  }
  // The default argument is a null json, so a caller that passes nothing gets no "blocking" key.
  if (!blocking.is_null()) {
    doc["blocking"] = blocking;
  }
  // Must come before the writes, because opening a stream does not create directories. It makes
  // dir as well, and existing ones are no error.
  std::filesystem::create_directories(dir / "runs");
  // Serialized once, so both files hold the same bytes, and a dump that throws does so before
  // either file is opened.
  const std::string text = doc.dump(2) + '\n';
  write_file(dir / "results.json", text);
  // The start time is the file name, so runs need distinct times to be kept side by side.
  write_file(dir / "runs" / (run.time + ".json"), text);
}

}  // namespace norvane::bench
