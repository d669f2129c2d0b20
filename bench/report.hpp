#pragma once

// The table written whole as DIR/results.json, every figure of every
// repetition: what scripts/verdict reads, for this run alone or with others.
// A section that did not run is absent, never shown as zeros.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/cpus.hpp"
#include "bench/table.hpp"

namespace norvane::bench {

// The results file's format, which every file states as "format", so that a
// reader can tell what it may rely on. Files without the field are format 1;
// format 2 adds "sitting" and "ended"; format 3 adds each row's "variant" and
// each pair's "floor_before_shared", and leaves out the ratios the benchmark
// used to sum up itself ("ring_over_queue"); format 4 adds each paired row's
// "leader", the contender whose figures are its pairs' "ring" (the ring's but
// where another contender leads), and "batch" in the names of range calls' rows;
// format 5 adds "build", what the benchmark was compiled with; format 6 adds
// "blocking", the blocking queues' section (bench/blocking.hpp), where the run
// measured it; format 7 moves that section's throughput and wake-ups into
// paired rows ("throughput/block/...", "wake-up/..."), leaving it the idle
// shares; format 8 adds each wake-up's 99.9th percentile ("p999"). A field added
// or taken away changes the number.
inline constexpr int kRunFormat = 8;

// What the benchmark was compiled with, as its build was configured
// (bench/CMakeLists.txt): "unknown" for what could not be told.
struct Build {
  // Where one contender's code comes from: a Debian package and its version,
  // or "not a package" and "this project".
  struct Peer {
    std::string name;
    std::string package;
    std::string version;
  };
  std::string compiler{};  // and its version
  std::string flags{};     // CMAKE_CXX_FLAGS and the build type's
  std::string library{};   // the standard library and its version
  std::string kernel{};    // uname -r
  std::string commit{};    // of the project, git describe --always --dirty
  std::vector<Peer> peers{};
};

// This program's build, each of `packages` (a contender's name and its
// kPackage) with the package's version. Throws std::logic_error for a package
// whose version the build did not ask for.
Build compiled_with(std::span<const std::pair<std::string_view, std::string_view>> packages);

// What a run was, beside its figures.
struct Run {
  std::string_view mode;  // "default", "variants" or "quick"
  Cpus cpus;
  int repetitions = 0;   // asked for; each row holds those it ran
  std::string commit{};  // of the benchmark's source, as the caller named it
  std::string machine{};
  std::string time{};     // UTC, when the run began
  std::string ended{};    // UTC, when its last measurement ended
  std::string sitting{};  // the sitting it belongs to (bench/sitting.hpp)
  Build build{};
};

// To DIR/results.json and, kept whole beside the earlier ones, to
// DIR/runs/TIME.json, with the blocking queues' section where it is not null;
// throws when a file cannot be written whole.
void write_results(const std::filesystem::path& dir, const Run& run, const Table& table,
                   const nlohmann::json& blocking = {});

}  // namespace norvane::bench
