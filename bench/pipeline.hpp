#pragma once

// The whole pipeline as the program runs it, with each event's latency split in
// two: the hop from its encoding to its pop (through input_ring) and the line,
// from its pop to its log line written.

#include <vector>

namespace norvane::bench {

struct PipelineFigures {
  int runs = 0;
  int events = 0;
  int late = 0;                   // executed after their deadline
  std::vector<double> hop_us{};   // encoding to pop, every event of every run
  std::vector<double> line_us{};  // pop to line written
  std::vector<double> total_us{};
  std::vector<double> run_ms{};
};

// Standard output goes to /dev/null while it runs.
[[nodiscard]] PipelineFigures measure_pipeline(int runs);

}  // namespace norvane::bench
