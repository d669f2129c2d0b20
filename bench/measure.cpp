#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bench/measure.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Elements moved per run, by element: 8-byte words, then InputEvents.
constexpr std::array<std::uint64_t, kElements.size()> kCounts = {2'000'000, 500'000};
constexpr std::size_t kFloorTrips = 20'000;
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
          contender<MoodyQueue, W>(),          contender<MutexQueue, W>(false, 8),
          contender<OtherFirstQueue, W>(true), contender<KeptFreeQueue, W>(true),
          contender<CachingQueue, W>(true)};
}

// One cell's pairs in repetition r: the ring and each selected queue, the
// floor before the first pair and after each. `run(c, peer, name)` runs c for
// the pair of the ring and `peer`.
template <class Run>
void measure_pairs(Table& table, std::span<const std::size_t> rows,
                   std::span<const Contender* const> peers, const Contender& ring, int r,
                   std::size_t floor_trips, Run run) {
  const auto orders = balanced_orders(peers.size());
  const std::vector<std::size_t>& order = orders[static_cast<std::size_t>(r) % orders.size()];
  const bool ring_first = r % 2 == 0;
  double before = floor_round_trips(floor_trips).value;
  for (const std::size_t p : order) {
    Rep rep{.ring_first = ring_first, .floor_before_ns = before};
    Row& row = table[rows[p]];
    if (ring_first) {
      rep.ring = run(ring, *peers[p], row.name);
      rep.queue = run(*peers[p], *peers[p], row.name);
    } else {
      rep.queue = run(*peers[p], *peers[p], row.name);
      rep.ring = run(ring, *peers[p], row.name);
    }
    before = rep.floor_after_ns = floor_round_trips(floor_trips).value;
    row.reps.push_back(std::move(rep));
  }
}

// Appends a row for every queue the plan selects in one cell, and says which.
std::pair<std::vector<std::size_t>, std::vector<const Contender*>> select(
    const Plan& plan, Table& table, const std::vector<Contender>& all, Name name) {
  std::vector<std::size_t> rows;
  std::vector<const Contender*> peers;
  for (const Contender& c : std::span{all}.subspan(1)) {
    name.what = c.name;
    if (plan.selects(name, c.variant)) {
      rows.push_back(table.size());
      peers.push_back(&c);
      table.push_back({.name = name, .paired = true, .capacity = c.holds});
    }
  }
  return {std::move(rows), std::move(peers)};
}

template <Waiting W>
void measure_throughput(const Plan& plan, Table& table) {
  const std::vector<Contender> all = contenders<W>();
  const Contender& ring = all.front();
  struct Cell {
    Regime regime;
    std::size_t element;
    std::vector<std::size_t> rows;
    std::vector<const Contender*> peers;
  };
  std::vector<Cell> cells;
  for (const Regime regime : kRegimes) {
    for (std::size_t e = 0; e < kElements.size(); ++e) {
      auto [rows, peers] = select(plan, table, all,
                                  {.section = Section::Throughput,
                                   .waiting = waiting_key(W),
                                   .regime = regime_key(regime),
                                   .element = element_key(kElements[e])});
      if (!rows.empty()) {
        cells.push_back({regime, e, std::move(rows), std::move(peers)});
      }
    }
  }
  // Warm-up: caches, pages, the clock's frequency.
  for (const Cell& cell : cells) {
    (void)ring.throughput[cell.element]("warm-up", Regime::Bare,
                                        kCounts[cell.element] / plan.divisor / 8);
    for (const Contender* c : cell.peers) {
      (void)c->throughput[cell.element]("warm-up", Regime::Bare,
                                        kCounts[cell.element] / plan.divisor / c->share / 8);
    }
  }
  int repetitions = 0;
  for (const Cell& cell : cells) {
    repetitions = std::max(repetitions, repetitions_for(plan, cell.peers.size()));
  }
  for (int r = 0; r < repetitions; ++r) {
    for (const Cell& cell : cells) {
      if (r >= repetitions_for(plan, cell.peers.size())) {
        continue;
      }
      measure_pairs(table, cell.rows, cell.peers, ring, r, kFloorTrips / plan.divisor,
                    [&](const Contender& c, const Contender& peer, const Name& name) {
                      // Both members of a pair move the slower one's count.
                      return c.throughput[cell.element](
                          name.text_for(c.name), cell.regime,
                          kCounts[cell.element] / plan.divisor / std::max(ring.share, peer.share));
                    });
    }
  }
}

void measure_round_trip(const Plan& plan, Table& table) {
  const std::vector<Contender> all = contenders<Waiting::Spin>();
  auto [rows, peers] = select(plan, table, all, {.section = Section::RoundTrip});
  const int repetitions = rows.empty() ? 0 : repetitions_for(plan, peers.size());
  for (int r = 0; r < repetitions; ++r) {
    measure_pairs(table, rows, peers, all.front(), r, kFloorTrips / plan.divisor,
                  [&](const Contender& c, const Contender& /*peer*/, const Name& name) {
                    return c.round_trip(name.text_for(c.name), kTrips / plan.divisor);
                  });
  }
}

}  // namespace

void measure_queues(const Plan& plan, Table& table) {
  measure_throughput<Waiting::Spin>(plan, table);
  measure_throughput<Waiting::Yield>(plan, table);
  measure_round_trip(plan, table);
}

}  // namespace norvane::bench
