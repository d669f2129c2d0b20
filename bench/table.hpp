#pragma once

// The benchmark's one table: every measurement is a row with a hierarchical
// name ("throughput/spin/bare/8-byte/boost spsc_queue"), its figures from each
// repetition and, for a queue against the ring (or against the contender that
// leads its pair), the leader's figures and the cache-line floor measured right
// before and right after the pair. The results file carries it out whole;
// scripts/verdict reads the figures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/check.hpp"

namespace norvane::bench {

enum class Regime { Bare, SlowConsumer, SlowProducer };
inline constexpr std::array kRegimes = {Regime::Bare, Regime::SlowConsumer, Regime::SlowProducer};

enum class Element { Word, Event };
inline constexpr std::array kElements = {Element::Word, Element::Event};

// Timed values summed up: the median, the 99th percentile and the extremes,
// each a value of the set (the lower one where a rank falls between two).
struct Summary {
  double median = 0;
  double p99 = 0;
  double min = 0;
  double max = 0;
};

[[nodiscard]] Summary summarize(std::vector<double> values);

// The value at percentile `p` (0 to 100) of values sorted ascending, by the
// same rule: the lower one where the rank falls between two; 0 for none.
[[nodiscard]] double percentile(std::span<const double> sorted, double p);

// One run of one contender. Throughput: `value` is elements per second, and
// `full` and `empty` the tries per element moved that found the queue full
// (producer) or empty (consumer): the side that waits is not the side that
// sets the rate. Round trip, wake-up and floor: `value` is the median in ns, `p99` the
// 99th percentile, `p999` the 99.9th, and `trips` every trip, which the results
// file sums up.
struct Sample {
  double value = 0;
  double p99 = 0;
  double p999 = 0;
  double full = 0;
  double empty = 0;
  std::vector<double> trips{};
};

// Timed trips as a sample: their median and 99th percentile, and the trips.
[[nodiscard]] Sample sample_of(std::vector<double> trips);

// The sections, in the order they run.
enum class Section : std::uint8_t { Throughput, RoundTrip, WakeUp, Logger, Pipeline };

// What a section's rows hold, as the results file states it.
struct SectionInfo {
  Section section;
  std::string_view key;   // the first part of its rows' names
  std::string_view unit;  // of every figure's value
  double scale = 1;       // the unit over what a value is measured in
  bool has_p99 = false;
  bool has_p999 = false;
  bool has_waits = false;
};

inline constexpr std::array<SectionInfo, 5> kSections = {{
    {.section = Section::Throughput,
     .key = "throughput",
     .unit = "M elements/s",
     .scale = 1e-6,
     .has_waits = true},
    {.section = Section::RoundTrip, .key = "round trip", .unit = "ns", .has_p99 = true},
    {.section = Section::WakeUp, .key = "wake-up", .unit = "ns", .has_p99 = true, .has_p999 = true},
    {.section = Section::Logger, .key = "logger", .unit = "ns", .has_p99 = true},
    {.section = Section::Pipeline, .key = "pipeline", .unit = "us", .has_p99 = true},
}};

// info() finds a section's entry by its number.
static_assert([] {
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    if (static_cast<std::size_t>(kSections[i].section) != i) {
      return false;
    }
  }
  return true;
}());

[[nodiscard]] const SectionInfo& info(Section section);

[[nodiscard]] std::string_view waiting_key(Waiting waiting);
[[nodiscard]] std::string_view regime_key(Regime regime);
[[nodiscard]] std::string_view element_key(Element element);

// Where a row stands: its section and the parts below it, of which only those
// that apply are set.
struct Name {
  Section section = Section::Throughput;
  std::string_view waiting{};
  // Throughput through range calls ("bulk16": up to 16 elements a call), both
  // sides bare; it stands where a regime does.
  std::string_view batch{};
  std::string_view regime{};
  std::string_view element{};
  std::string what{};  // the queue, or the figure
  [[nodiscard]] std::string text() const;
  // The same place with another last part: the leader's name for its half of
  // a pair, for the failure line.
  [[nodiscard]] std::string text_for(std::string_view other) const;
};

// One repetition of a row. A paired row has the leader's sample, `ring`, beside
// the queue's; an unpaired row has `queue` alone, which then holds the figure.
struct Rep {
  Sample ring{};
  Sample queue{};
  bool ring_first = false;
  double floor_before_ns = 0;
  double floor_after_ns = 0;
  // The floor before is the one measured after the pair that ran just before
  // this one in the same repetition: one measurement, which the results file
  // gives as both and marks here, so that a reader counts it once.
  bool floor_before_shared = false;
};

struct Row {
  Name name;
  bool paired = false;
  std::size_t capacity = 0;   // queues only: the elements it holds
  bool variant = false;       // a variant of its leader rather than a peer
  std::string_view leader{};  // paired rows: who ran beside the queue, the ring or another
  std::vector<Rep> reps{};
};

using Table = std::vector<Row>;

// A row's figures summed up: the median and p99 over every trip of every
// repetition where the row kept them, else over the repetitions' values.
[[nodiscard]] Summary pooled(const Row& row);

// The orders in which n contenders run in successive repetitions: a balanced
// Latin square, in which each contender takes each position equally often and
// follows each other contender equally often. n rows when n is even or 1;
// with n odd and above 1 no square of n rows is balanced, and the square and
// its mirror image, 2n rows, are.
[[nodiscard]] std::vector<std::vector<std::size_t>> balanced_orders(std::size_t n);

// What a run of the benchmark measures, and how much of it.
struct Plan {
  int repetitions = 6;        // each cell rounds it up to a whole number of its orders
  std::uint64_t divisor = 1;  // every count divided by it (quick mode)
  bool variants = false;      // the ring's variants and the logger's pieces too
  // Whether to run a row, by its name; every row when empty.
  std::function<bool(std::string_view)> filter{};

  [[nodiscard]] bool selects(const Name& name, bool variant) const;
};

// The repetitions a cell of n pairs runs: the plan's, rounded up to a whole
// number of its orders, and to an even number, so that the ring runs first in
// half of them; none for a cell with no pairs.
[[nodiscard]] int repetitions_for(const Plan& plan, std::size_t n);

}  // namespace norvane::bench
