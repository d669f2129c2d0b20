#pragma once

// The benchmark's figures as tables on standard output and as JSON, with the
// distributions and the verdict for the chart. A section that did not run is
// absent from both, never shown as zeros.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/cpus.hpp"
#include "bench/logger.hpp"
#include "bench/pipeline.hpp"
#include "bench/round_trip.hpp"
#include "bench/throughput.hpp"

namespace norvane::bench {

struct Figures {
  std::string_view mode;  // "default", "variants" or "quick"
  Cpus cpus;
  int repetitions = 0;
  std::vector<ThroughputFigures> throughput{};                // spinning, then yielding
  std::optional<std::vector<RoundTripSeries>> round_trips{};  // the floor first
  std::optional<LoggerFigures> logger{};
  std::optional<PipelineFigures> pipeline{};
};

// `detail`: every repetition's range and the waits table, as the variants need.
void print_throughput(const ThroughputFigures& t, bool detail);
void print_round_trips(const std::vector<RoundTripSeries>& trips);
void print_logger(const LoggerFigures& logger);
void print_pipeline(const PipelineFigures& pipeline);

// DIR/results.json, and DIR/*.dat for bench/latency.gp. Throws when the file
// cannot be written whole.
void write_results(const std::filesystem::path& dir, const Figures& figures);

// Reads DIR/results.json back and checks that it parses and holds every
// figure of `figures`, and nothing of a section that did not run. Throws
// Failure naming what is wrong.
void check_results(const std::filesystem::path& dir, const Figures& figures);

}  // namespace norvane::bench
