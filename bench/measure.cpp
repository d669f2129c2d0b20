#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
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

using ThroughputRun = Sample (*)(std::string_view, Regime, std::uint64_t);

// A queue as the loops run it, for one way of waiting.
struct Contender {
  std::string_view name;
  std::size_t holds = 0;
  bool variant = false;     // one of the ring's variants, run with --variants
  std::uint64_t share = 1;  // moves count / share elements: the mutex queue is slow
  std::array<ThroughputRun, kElements.size()> throughput{};  // by element
  Sample (*round_trip)(std::string_view, std::size_t) = nullptr;
};

template <template <class> class Queue, Waiting W>
Contender contender(bool variant = false, std::uint64_t share = 1) {
  using Word = Queue<std::uint64_t>;
  static_assert(Word::kHolds == Queue<InputEvent>::kHolds);
  return {.name = Word::kName,
          .holds = Word::kHolds,
          .variant = variant,
          .share = share,
          .throughput = {&throughput_once<Word, std::uint64_t, W>,
                         &throughput_once<Queue<InputEvent>, InputEvent, W>},
          .round_trip = &queue_round_trips<Word>};
}

// The ring first, then its peers: the queues a user would pick instead, and
// the variants that take the peers' leads apart.
template <Waiting W>
std::vector<Contender> contenders() {
  return {contender<RingQueue, W>(),           contender<BoostQueue, W>(),
          contender<MoodyQueue, W>(),          contender<AtomicQueueSpsc, W>(),
          contender<MutexQueue, W>(false, 8),  contender<OtherFirstQueue, W>(true),
          contender<KeptFreeQueue, W>(true),   contender<CachingQueue, W>(true)};
}

// Where a cell's rows stand, and how it runs one member of the pair of the ring
// and `peer`, moving its counts divided by `divisor`.
struct Cell {
  Name name;
  std::function<Sample(const Contender& c, const Contender& peer, std::string_view what,
                       std::uint64_t divisor)>
      run;
  const std::vector<Contender>* all = nullptr;  // the ring first
  std::vector<std::size_t> rows{};              // the selected queues' rows in the table
  std::vector<const Contender*> peers{};
};

// One cell's pairs in repetition r, in row r of its balanced orders, the ring
// first in every other repetition; the floor before the first pair and after
// each.
void measure_pairs(const Plan& plan, Table& table, const Cell& cell, int r) {
  const Contender& ring = cell.all->front();
  const auto orders = balanced_orders(cell.peers.size());
  const bool ring_first = r % 2 == 0;
  double before = floor_round_trips(kFloorTrips / plan.divisor).value;
  for (const std::size_t p : orders[static_cast<std::size_t>(r) % orders.size()]) {
    const Contender& peer = *cell.peers[p];
    Row& row = table[cell.rows[p]];
    const auto run = [&](const Contender& c) {
      return cell.run(c, peer, row.name.text_for(c.name), plan.divisor);
    };
    Rep rep{.ring_first = ring_first, .floor_before_ns = before};
    if (ring_first) {
      rep.ring = run(ring);
    }
    rep.queue = run(peer);
    if (!ring_first) {
      rep.ring = run(ring);
    }
    before = rep.floor_after_ns = floor_round_trips(kFloorTrips / plan.divisor).value;
    row.reps.push_back(std::move(rep));
  }
}

}  // namespace

void measure_queues(const Plan& plan, Table& table) {
  const std::array all = {contenders<Waiting::Spin>(), contenders<Waiting::Yield>()};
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
                         .all = &all[w == Waiting::Spin ? 0 : 1]});
      }
    }
  }
  cells.push_back(
      {.name = {.section = Section::RoundTrip},
       .run = [](const Contender& c, const Contender& /*peer*/, std::string_view what,
                 std::uint64_t divisor) { return c.round_trip(what, kTrips / divisor); },
       .all = all.data()});
  int repetitions = 0;
  for (Cell& cell : cells) {
    for (const Contender& c : std::span{*cell.all}.subspan(1)) {
      cell.name.what = c.name;
      if (plan.selects(cell.name, c.variant)) {
        cell.rows.push_back(table.size());
        cell.peers.push_back(&c);
        table.push_back({.name = cell.name, .paired = true, .capacity = c.holds});
      }
    }
    // Warm-up: caches, pages, the clock's frequency.
    for (const Contender* c : cell.peers) {
      (void)cell.run(cell.all->front(), *c, "warm-up", plan.divisor * 8);
      (void)cell.run(*c, *c, "warm-up", plan.divisor * 8);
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
