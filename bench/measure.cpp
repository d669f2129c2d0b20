#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/measure.hpp"
#include "bench/runner.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Elements moved per run, by element: 8-byte words, then InputEvents.
constexpr std::array<std::uint64_t, kElements.size()> kCounts = {1'500'000, 375'000};
constexpr std::size_t kFloorTrips = 10'000;
constexpr std::size_t kTrips = 50'000;

// The ring first, then its peers: the queues a user would pick instead, and
// the variants that take the peers' leads apart.
template <Waiting W>
std::vector<Contender> contenders() {
  return {contender<RingQueue, W>(),          contender<BoostQueue, W>(),
          contender<MoodyQueue, W>(),         contender<AtomicQueueSpsc, W>(false, 4),
          contender<MutexQueue, W>(false, 8), contender<OtherFirstQueue, W>(true),
          contender<KeptFreeQueue, W>(true),  contender<CachingQueue, W>(true)};
}

// Where a cell's rows stand, and how it runs one member of the pair of the ring
// and `peer`, moving its counts divided by `divisor`; `what` names the run in
// a failure line.
struct Cell {
  Name name;
  std::function<Sample(const Contender& c, const Contender& peer, std::string_view what,
                       std::uint64_t divisor)>
      run;
  const std::vector<Contender>* all = nullptr;  // the ring first
  std::vector<std::size_t> rows{};              // the selected queues' rows in the table
  std::vector<const Contender*> peers{};
};

// A run as a failure line names it: who ran, in which phase, in which cell
// ("SpscRing, warm-up, throughput/spin/bare/8-byte"), so that a faulty queue
// is known whichever side of a pair it was on and whether it failed before
// anything was measured.
std::string run_name(std::string_view who, std::string_view phase, const Cell& cell) {
  return std::format("{}, {}, {}", who, phase, cell.name.text_for(""));
}

// One cell's pairs in repetition r, in row r of its balanced orders, the ring
// first in every other repetition; the floor before the first pair and after
// each, which is the floor before the next.
void measure_pairs(const Plan& plan, Table& table, const Cell& cell, int r) {
  const Contender& ring = cell.all->front();
  const auto orders = balanced_orders(cell.peers.size());
  const bool ring_first = r % 2 == 0;
  const std::string phase = std::format("repetition {}", r + 1);
  const std::string floor_name = run_name("floor", phase, cell);
  double before = floor_round_trips(floor_name, kFloorTrips / plan.divisor).value;
  bool shared = false;  // the floor before is the previous pair's floor after
  for (const std::size_t p : orders[static_cast<std::size_t>(r) % orders.size()]) {
    const Contender& peer = *cell.peers[p];
    Row& row = table[cell.rows[p]];
    const auto run = [&](const Contender& c) {
      return cell.run(c, peer, run_name(c.name, phase, cell), plan.divisor);
    };
    Rep rep{.ring_first = ring_first, .floor_before_ns = before, .floor_before_shared = shared};
    if (ring_first) {
      rep.ring = run(ring);
    }
    rep.queue = run(peer);
    if (!ring_first) {
      rep.ring = run(ring);
    }
    before = rep.floor_after_ns = floor_round_trips(floor_name, kFloorTrips / plan.divisor).value;
    shared = true;
    row.reps.push_back(std::move(rep));
  }
}

}  // namespace

void measure_queues(const Plan& plan, Table& table) {
  measure_queues(plan, table, contenders<Waiting::Spin>(), contenders<Waiting::Yield>());
}

void measure_queues(const Plan& plan, Table& table, const std::vector<Contender>& spinning,
                    const std::vector<Contender>& yielding) {
  std::vector<Cell> cells;
  for (const Waiting w : {Waiting::Spin, Waiting::Yield}) {
    for (const Regime regime : kRegimes) {
      for (std::size_t e = 0; e < kElements.size(); ++e) {
        cells.push_back({.name = {.section = Section::Throughput,
                                  .waiting = waiting_key(w),
                                  .regime = regime_key(regime),
                                  .element = element_key(kElements[e])},
                         // Both members of a pair move the slower one's count.
                         .run =
                             [=](const Contender& c, const Contender& peer, std::string_view what,
                                 std::uint64_t divisor) {
                               return c.throughput[e](
                                   what, regime,
                                   kCounts[e] / divisor / std::max(c.share, peer.share));
                             },
                         .all = w == Waiting::Spin ? &spinning : &yielding});
      }
    }
  }
  cells.push_back(
      {.name = {.section = Section::RoundTrip},
       .run = [](const Contender& c, const Contender& /*peer*/, std::string_view what,
                 std::uint64_t divisor) { return c.round_trip(what, kTrips / divisor); },
       .all = &spinning});
  int repetitions = 0;
  for (Cell& cell : cells) {
    for (const Contender& c : std::span{*cell.all}.subspan(1)) {
      cell.name.what = c.name;
      if (plan.selects(cell.name, c.variant)) {
        cell.rows.push_back(table.size());
        cell.peers.push_back(&c);
        table.push_back(
            {.name = cell.name, .paired = true, .capacity = c.holds, .variant = c.variant});
      }
    }
    // Warm-up: caches, pages, the clock's frequency. Its elements are checked
    // as the measured ones are, so a faulty queue fails here already.
    const Contender& ring = cell.all->front();
    for (const Contender* c : cell.peers) {
      (void)cell.run(ring, *c, run_name(ring.name, "warm-up", cell), plan.divisor * 8);
      (void)cell.run(*c, *c, run_name(c->name, "warm-up", cell), plan.divisor * 8);
    }
    repetitions = std::max(repetitions, repetitions_for(plan, cell.peers.size()));
  }
  for (int r = 0; r < repetitions; ++r) {
    for (const Cell& cell : cells) {
      if (!cell.peers.empty() && r < repetitions_for(plan, cell.peers.size())) {
        measure_pairs(plan, table, cell, r);
      }
    }
  }
}

}  // namespace norvane::bench
