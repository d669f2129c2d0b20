#pragma once

// The sitting: a default run and the runs taken right after it on the same
// machine and CPUs, its variants run above all. Runs taken back to back share
// the machine's state (its clock speed, its caches, whatever else runs on it),
// so their pairs are not independent of each other's, and a comparison over
// many runs takes the sitting, not the run or the pair, as what varies
// independently. Every run file names its sitting by the start time of the
// default run that began it; a default run begins a sitting, and so does a run
// that follows none.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bench/report.hpp"

namespace norvane::bench {

// How long after a default run ended a run may begin and still be of its
// sitting: time enough for `make bench-variants` typed after `make bench` has
// printed, too short for the machine to be another one.
inline constexpr std::chrono::minutes kSittingGap{5};

struct Sitting {
  std::string id;   // the sitting's default run's start time
  std::string why;  // how it was chosen, for the progress line
};

// The sitting of `run`, whose `time` is when it began: the sitting of the
// default run whose results file is `follows`, if that run ended no more than
// kSittingGap before `run` began, on the same machine and CPUs; else one of
// its own, named by its own start.
[[nodiscard]] Sitting sitting_after(const std::filesystem::path& follows, const Run& run);

// UTC to the second, "2026-12-18T21:17:07Z", as the run files write times,
// and back; nothing for text of any other shape.
[[nodiscard]] std::string utc_text(std::chrono::system_clock::time_point t);
[[nodiscard]] std::optional<std::chrono::sys_seconds> parse_utc(std::string_view text);

}  // namespace norvane::bench
