#include <algorithm>
#include <array>
#include <cstdint>
#include <format>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/blocking.hpp"
#include "bench/measure.hpp"
#include "bench/runner.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Elements moved per run, by element: 8-byte words, then InputEvents; and
// trips per round-trip run. A cell of the default run holds nine pairs, the
// ring's five and the queue's four, whose balanced orders take eighteen
// repetitions; these counts keep the whole run within a few minutes.
constexpr std::array<std::uint64_t, kElements.size()> kCounts = {900'000, 225'000};
constexpr std::size_t kFloorTrips = 10'000;
constexpr std::size_t kTrips = 30'000;
// Wake-ups per run, each some 100 us apart (bench/blocking.cpp), and the
// fewest a quick run takes.
constexpr std::size_t kWakeUps = 3'000;
constexpr std::size_t kFewestWakeUps = 50;

// A contender run beside the queue of objects instead of the ring.
Contender beside_the_queue(Contender c) {
  c.leader = ObjectQueue<std::uint64_t>::kName;
  return c;
}

// The ring first, then its peers: the program's queue of objects and the
// queues a user would pick instead; then the same peers each beside the queue,
// so that the queue's ratio to each is measured in pairs of its own rather
// than derived from two of the ring's; then the variants that take the peers'
// leads apart, and the queue's and atomic_queue's own variants, each of which
// runs beside its own queue.
template <Waiting W>
std::vector<Contender> contenders() {
  Contender spread = contender<SpreadQueue, W>(true);
  spread.leader = ObjectQueue<std::uint64_t>::kName;
  spread.round_trip = nullptr;
  Contender atomic_spread = contender<SpreadAtomicQueue, W>(true, 4);
  atomic_spread.leader = AtomicQueueSpsc<std::uint64_t>::kName;
  atomic_spread.round_trip = nullptr;
  return {contender<RingQueue, W>(),
          contender<ObjectQueue, W>(),
          contender<BoostQueue, W>(),
          contender<MoodyQueue, W>(),
          contender<AtomicQueueSpsc, W>(false, 4),
          contender<MutexQueue, W>(false, 8),
          beside_the_queue(contender<BoostQueue, W>()),
          beside_the_queue(contender<MoodyQueue, W>()),
          beside_the_queue(contender<AtomicQueueSpsc, W>(false, 4)),
          beside_the_queue(contender<MutexQueue, W>(false, 8)),
          contender<OtherFirstQueue, W>(true),
          contender<KeptFreeQueue, W>(true),
          contender<CachingQueue, W>(true),
          std::move(spread),
          std::move(atomic_spread)};
}

// The range calls: the queue's try_push_n and try_pop_n first, then boost's
// range push and pop, in batches of up to kBatch elements.
template <Waiting W, std::size_t kBatch>
std::vector<Contender> bulk_contenders() {
  return {bulk_contender<ObjectQueue, W, kBatch>(), bulk_contender<BoostQueue, W, kBatch>()};
}

// A batch's part of its rows' names.
std::string_view batch_key(std::size_t batch) {
  switch (batch) {
    case 16: return "bulk16";
    case 64: return "bulk64";
    default: throw std::logic_error(std::format("batches of {} have no name", batch));
  }
}

// Where a cell's rows stand, and how it runs one member of the pair of a
// leader and `peer`, moving its counts divided by `divisor`; `what` names the
// run in a failure line.
struct Cell {
  Name name;
  std::function<Sample(const Contender& c, const Contender& peer, std::string_view what,
                       std::uint64_t divisor)>
      run;
  const std::vector<Contender>* all = nullptr;  // first the ring, or whoever else leads
  std::vector<std::size_t> rows{};              // the selected queues' rows in the table
  std::vector<const Contender*> peers{};
};

// The contender `peer` runs beside in `cell`: the first of the cell's list but
// where the peer names another.
const Contender& leader_of(const Cell& cell, const Contender& peer) {
  if (peer.leader.empty()) {
    return cell.all->front();
  }
  const auto leader = std::ranges::find(*cell.all, peer.leader, &Contender::name);
  if (leader == cell.all->end()) {
    throw std::logic_error(
        std::format("{} is to run beside {}, which is not in its cell", peer.name, peer.leader));
  }
  return *leader;
}

// A run as a failure line names it: who ran, in which phase, in which cell
// ("SpscRing, warm-up, throughput/spin/bare/8-byte"), so that a faulty queue
// is known whichever side of a pair it was on and whether it failed before
// anything was measured.
std::string run_name(std::string_view who, std::string_view phase, const Cell& cell) {
  return std::format("{}, {}, {}", who, phase, cell.name.text_for(""));
}

// One cell's pairs in repetition r, in row r of its balanced orders, each
// pair's leader (the ring, or the one the peer names) first in every other
// repetition; the floor before the first pair and after each, which is the
// floor before the next.
void measure_pairs(const Plan& plan, Table& table, const Cell& cell, int r) {
  const auto orders = balanced_orders(cell.peers.size());
  const bool ring_first = r % 2 == 0;
  const std::string phase = std::format("repetition {}", r + 1);
  const std::string floor_name = run_name("floor", phase, cell);
  double before = floor_round_trips(floor_name, kFloorTrips / plan.divisor).value;
  bool shared = false;  // the floor before is the previous pair's floor after
  for (const std::size_t p : orders[static_cast<std::size_t>(r) % orders.size()]) {
    const Contender& peer = *cell.peers[p];
    const Contender& leader = leader_of(cell, peer);
    Row& row = table[cell.rows[p]];
    const auto run = [&](const Contender& c) {
      return cell.run(c, peer, run_name(c.name, phase, cell), plan.divisor);
    };
    Rep rep{.ring_first = ring_first, .floor_before_ns = before, .floor_before_shared = shared};
    if (ring_first) {
      rep.ring = run(leader);
    }
    rep.queue = run(peer);
    if (!ring_first) {
      rep.ring = run(leader);
    }
    before = rep.floor_after_ns = floor_round_trips(floor_name, kFloorTrips / plan.divisor).value;
    shared = true;
    row.reps.push_back(std::move(rep));
  }
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> contender_packages() {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& list :
       {contenders<Waiting::Spin>(), bulk_contenders<Waiting::Spin, kBatches[0]>(),
        bulk_contenders<Waiting::Spin, kBatches[1]>(), blocking_contenders()}) {
    for (const Contender& c : list) {
      if (!std::ranges::contains(out, c.name,
                                 &std::pair<std::string_view, std::string_view>::first)) {
        out.emplace_back(c.name, c.package);
      }
    }
  }
  return out;
}

void measure_queues(const Plan& plan, Table& table) {
  measure_queues(plan, table, contenders<Waiting::Spin>(), contenders<Waiting::Yield>(),
                 {{{bulk_contenders<Waiting::Spin, kBatches[0]>(),
                    bulk_contenders<Waiting::Spin, kBatches[1]>()},
                   {bulk_contenders<Waiting::Yield, kBatches[0]>(),
                    bulk_contenders<Waiting::Yield, kBatches[1]>()}}},
                 blocking_contenders());
}

void measure_queues(const Plan& plan, Table& table, const std::vector<Contender>& spinning,
                    const std::vector<Contender>& yielding, const BulkContenders& bulk,
                    const std::vector<Contender>& blocking) {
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
    for (std::size_t b = 0; b < kBatches.size(); ++b) {
      for (std::size_t e = 0; e < kElements.size(); ++e) {
        cells.push_back({.name = {.section = Section::Throughput,
                                  .waiting = waiting_key(w),
                                  .batch = batch_key(kBatches[b]),
                                  .element = element_key(kElements[e])},
                         .run =
                             [=](const Contender& c, const Contender& /*peer*/,
                                 std::string_view what, std::uint64_t divisor) {
                               return c.throughput[e](what, Regime::Bare, kCounts[e] / divisor);
                             },
                         .all = &bulk[w == Waiting::Spin ? 0 : 1][b]});
        if (cells.back().all->empty()) {
          cells.pop_back();
        }
      }
    }
  }
  // Both sides in their waiting calls: the blocking queue leads each pair.
  for (const Regime regime : kRegimes) {
    for (std::size_t e = 0; e < kElements.size(); ++e) {
      cells.push_back({.name = {.section = Section::Throughput,
                                .waiting = kBlockingKey,
                                .regime = regime_key(regime),
                                .element = element_key(kElements[e])},
                       .run =
                           [=](const Contender& c, const Contender& /*peer*/, std::string_view what,
                               std::uint64_t divisor) {
                             return c.throughput[e](what, regime, kCounts[e] / divisor);
                           },
                       .all = &blocking});
    }
  }
  cells.push_back(
      {.name = {.section = Section::RoundTrip},
       .run = [](const Contender& c, const Contender& /*peer*/, std::string_view what,
                 std::uint64_t divisor) { return c.round_trip(what, kTrips / divisor); },
       .all = &spinning});
  cells.push_back({.name = {.section = Section::WakeUp},
                   .run =
                       [](const Contender& c, const Contender& /*peer*/, std::string_view what,
                          std::uint64_t divisor) {
                         return c.wake_up(what, std::max(kFewestWakeUps, kWakeUps / divisor));
                       },
                   .all = &blocking});
  int repetitions = 0;
  for (Cell& cell : cells) {
    if (cell.all->empty()) {
      continue;
    }
    for (const Contender& c : std::span{*cell.all}.subspan(1)) {
      if ((cell.name.section == Section::RoundTrip && c.round_trip == nullptr) ||
          (cell.name.section == Section::WakeUp && c.wake_up == nullptr)) {
        continue;
      }
      cell.name.what = c.name;
      if (plan.selects(cell.name, c.variant)) {
        cell.rows.push_back(table.size());
        cell.peers.push_back(&c);
        table.push_back({.name = cell.name,
                         .paired = true,
                         .capacity = c.holds,
                         .variant = c.variant,
                         .leader = leader_of(cell, c).name});
      }
    }
    // Warm-up: caches, pages, the clock's frequency, on a quarter of each
    // count. Its elements are checked as the measured ones are, so a faulty
    // queue fails here already.
    for (const Contender* c : cell.peers) {
      const Contender& leader = leader_of(cell, *c);
      (void)cell.run(leader, *c, run_name(leader.name, "warm-up", cell), plan.divisor * 4);
      (void)cell.run(*c, *c, run_name(c->name, "warm-up", cell), plan.divisor * 4);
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
