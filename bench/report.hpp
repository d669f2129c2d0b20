#pragma once

// The table read three ways: printed on standard output, one table per
// section; written whole as DIR/results.json; and the chart's data, DIR/*.dat
// for bench/chart.gp. A section that did not run is absent from all three,
// never shown as zeros.

#include <filesystem>
#include <string>
#include <string_view>

#include "bench/cpus.hpp"
#include "bench/table.hpp"

namespace norvane::bench {

// The results file's format, which every file states as "format", so that a
// reader can tell what it may rely on. Files without the field are format 1;
// format 2 adds "sitting" and "ended". A field added changes the number.
inline constexpr int kRunFormat = 2;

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
};

void print_table(const Table& table);

// Each throws when its file cannot be written whole. The results go to
// DIR/results.json and, kept whole beside the earlier ones, to
// DIR/runs/TIME.json.
void write_results(const std::filesystem::path& dir, const Run& run, const Table& table);
void write_chart_data(const std::filesystem::path& dir, const Table& table);

}  // namespace norvane::bench
