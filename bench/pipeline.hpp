#pragma once

// The whole pipeline as the program runs it (its own driver, stages and rings,
// with a probe), with each event's latency split in two: the hop from its
// encoding to its pop (through input_ring) and the line, from its pop to its
// log line written. Every run must execute exactly one event per tick, each
// with the payload its tick calls for.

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

// Standard output goes to /dev/null while it runs. Throws Failure when a run
// executes a wrong event or the wrong number of them; a run that does not end
// within a generous bound ends the process, since the stages wait without limit.
[[nodiscard]] PipelineFigures measure_pipeline(int runs);

}  // namespace norvane::bench
