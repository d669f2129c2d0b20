#pragma once

// The benchmark's figures as tables on standard output and as JSON, with the
// distributions for the chart.

#include <filesystem>
#include <vector>

#include "bench/cpus.hpp"
#include "bench/logger.hpp"
#include "bench/pipeline.hpp"
#include "bench/round_trip.hpp"
#include "bench/throughput.hpp"

namespace norvane::bench {

struct Figures {
  Cpus cpus;
  ThroughputFigures throughput;  // spinning
  ThroughputFigures yielding;
  std::vector<RoundTripSeries> round_trips;  // the floor first
  LoggerFigures logger;
  PipelineFigures pipeline;
};

void print_throughput(const ThroughputFigures& t);
void print_round_trips(const std::vector<RoundTripSeries>& trips);
void print_logger(const LoggerFigures& logger);
void print_pipeline(const PipelineFigures& pipeline);

// DIR/results.json, and DIR/*.dat for bench/latency.gp.
void write_results(const std::filesystem::path& dir, const Figures& figures);

}  // namespace norvane::bench
