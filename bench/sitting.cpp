/*
 * Decides which sitting a run belongs to from the results file of an earlier run. The parsed file
 * is checked for mode, machine, CPUs and the time between its end and the new run's start, which
 * yields either a sitting or the text of a reason. A reason leads to a sitting named by the run's
 * own start, so a missing or malformed file does not stop the caller.
 */
#include "bench/sitting.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <format>
#include <fstream>
#include <utility>
#include <variant>

namespace norvane::bench {

// Floors to whole seconds, so 21:17:07.9 is written as 21:17:07.
std::string utc_text(std::chrono::system_clock::time_point t) {
  return std::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(t));
}

std::optional<std::chrono::sys_seconds> parse_utc(std::string_view text) {
  using namespace std::chrono;
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  // Year, month, day, hour, minute, second: digits only, as checked above.
  constexpr std::array<std::size_t, 6> kAt = {0, 5, 8, 11, 14, 17};
  std::array<int, 6> f{};
  for (std::size_t k = 0; k < kAt.size(); ++k) {
    const char* begin = text.data() + kAt[k];
    std::from_chars(begin, begin + (k == 0 ? 4 : 2), f[k]);
  }
  const year_month_day date{year{f[0]}, month{static_cast<unsigned>(f[1])},
                            day{static_cast<unsigned>(f[2])}};
  // The shape check lets 30 February through, and sys_days would turn it into a day in March, so
  // ok() has to come before the conversion. Second 60 is refused too.
  if (!date.ok() || f[3] > 23 || f[4] > 59 || f[5] > 59) {
    return std::nullopt;
  }
  return sys_days{date} + hours{f[3]} + minutes{f[4]} + seconds{f[5]};
}

namespace {

// The default run's sitting and how long before `run` began it ended, or why
// `run` is not of that sitting. Throws nlohmann::json::exception on a field of
// the wrong type.
std::variant<Sitting, std::string> follow(const nlohmann::json& doc, const Run& run) {
  // The type test comes first because value() throws on anything but an object. The discarded
  // value that a failed parse yields is turned away here as well.
  if (!doc.is_object() || doc.value("mode", "") != "default") {
    return "holds no default run";
  }
  const nlohmann::json cpus = doc.value("cpus", nlohmann::json::object());
  if (doc.value("machine", "") != run.machine || cpus.value("producer", -1) != run.cpus.producer ||
      cpus.value("consumer", -1) != run.cpus.consumer) {
    return "holds the default run of another machine or other CPUs";
  }
  const auto ended = parse_utc(doc.value("ended", ""));
  const auto began = parse_utc(run.time);
  if (!ended || !began) {
    return "holds a default run that records no end";
  }
  const auto gap = *began - *ended;
  // A gap of 300 s still counts and one of 301 s does not; a negative gap means the default run
  // ended after this one began.
  if (gap < std::chrono::seconds{0} || gap > kSittingGap) {
    return std::format("holds a default run that ended {} s before this one began, more than {}",
                       gap.count(), kSittingGap);
  }
  // A sitting named in the file is passed on; otherwise the file's start time names it. The
  // fallback is evaluated either way, so a file without a time throws even when it names a
  // sitting.
  return Sitting{.id = doc.value("sitting", doc.at("time").get<std::string>()),
                 .why = std::format("that of the default run that ended {} s before", gap.count())};
}

}  // namespace

Sitting sitting_after(const std::filesystem::path& follows, const Run& run) {
  std::string why = "is no file";
  if (std::ifstream in{follows}) {
    try {
      auto followed = follow(nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false), run);
      if (auto* sitting = std::get_if<Sitting>(&followed)) {
        return *sitting;
      }
      why = std::get<std::string>(std::move(followed));
    } catch (const nlohmann::json::exception&) {
      why = "holds no run";
    }
  }
  return {.id = run.time, .why = std::format("begun by this run: {} {}", follows.string(), why)};
}

}  // namespace norvane::bench
