/*
 * Times queues moving numbered elements between two threads, for one way of waiting at a time.
 * Each queue type becomes a table row that holds its growing figures beside two ready-instantiated
 * run functions, one per element type, so that a plain loop can drive unrelated templates. The
 * measuring loop warms every row up, then appends one figure per cell in each repetition. Index r
 * in any of those vectors therefore means the same repetition for every queue and for the
 * cache-line floor.
 */
#include "bench/throughput.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "bench/round_trip.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Elements moved per run, by element: 8-byte words, then InputEvents.
constexpr std::array<std::uint64_t, kElements.size()> kCounts = {2'000'000, 500'000};
constexpr std::size_t kFloorTrips = 20'000;

struct Entry {
  QueueThroughput figures;
  // Indexed like kElements and kCounts, so the order of the two initializers in entry() must match
  // theirs: words, then events.
  std::array<Once (*)(Regime, std::uint64_t), kElements.size()> once;  // by element
  std::uint64_t divisor;  // the mutex baseline moves fewer elements, to save time
};

template <template <class> class Queue, Waiting W>
Entry entry(std::uint64_t divisor = 1) {
  return {
      .figures = {.name = Queue<int>::kName,
                  .word_capacity = usable_capacity<Queue<std::uint64_t>, std::uint64_t>(),
                  .event_capacity = usable_capacity<Queue<InputEvent>, InputEvent>()},
      .once = {&throughput_once<Queue, std::uint64_t, W>, &throughput_once<Queue, InputEvent, W>},
      .divisor = divisor};
}

// The ring and the queues a user would pick instead; with variants, the ring's
// variants after the ring, which take the peers' leads apart.
template <Waiting W>
std::vector<Entry> entries(bool variants) {
  // The order here is both the run order within a regime and the order of the results, which
  // promise the ring first.
  std::vector<Entry> e;
  e.push_back(entry<RingQueue, W>());
  if (variants) {
    e.push_back(entry<OwnFirstQueue, W>());
    e.push_back(entry<OtherFirstQueue, W>());
    e.push_back(entry<KeptFreeQueue, W>());
    e.push_back(entry<CachingQueue, W>());
  }
  e.push_back(entry<BoostQueue, W>());
  if (variants) {
    e.push_back(entry<BoostOtherFirstQueue, W>());
  }
  e.push_back(entry<MoodyQueue, W>());
  e.push_back(entry<MutexQueue, W>(8));
  return e;
}

}  // namespace

std::string_view regime_name(Regime regime) {
  // Without a default case, a compiler can warn when a new regime has no name; the "?" serves only
  // values outside the enum.
  switch (regime) {
    case Regime::Bare: return "both sides bare";
    case Regime::SlowConsumer: return "consumer slower (10 multiply-adds per element)";
    case Regime::SlowProducer: return "producer slower (10 multiply-adds per element)";
  }
  return "?";
}

std::string_view regime_key(Regime regime) {
  switch (regime) {
    case Regime::Bare: return "bare";
    case Regime::SlowConsumer: return "consumer slower";
    case Regime::SlowProducer: return "producer slower";
  }
  return "?";
}

std::string_view element_name(Element element) {
  return element == Element::Word ? "8-byte element" : "InputEvent (80 bytes)";
}

std::string_view element_key(Element element) {
  return element == Element::Word ? "8-byte" : "InputEvent";
}

// A Failure thrown by any run, warm-up included, passes through and discards the figures gathered
// so far. plan.divisor must be nonzero and small enough to leave every count above zero, since the
// figures are divided by the count.
ThroughputFigures measure_throughput(const Plan& plan, Waiting waiting) {
  // Yielding runs the peers alone: the variants answer questions about spinning.
  std::vector<Entry> all = waiting == Waiting::Spin ? entries<Waiting::Spin>(plan.variants)
                                                    : entries<Waiting::Yield>(false);
  // Warm-up: caches, pages, the clock's frequency.
  for (const Entry& e : all) {
    for (std::size_t k = 0; k < kElements.size(); ++k) {
      (void)e.once[k](Regime::Bare, kCounts[k] / plan.divisor / 8);
    }
  }
  ThroughputFigures result{.waiting = waiting, .repetitions = plan.repetitions};
  for (int r = 0; r < plan.repetitions; ++r) {
    result.floor_ns.push_back(summarize(cache_line_round_trips(kFloorTrips / plan.divisor)).median);
    for (std::size_t g = 0; g < kRegimes.size(); ++g) {
      // Queues alternate inside each regime, so slow drift of the machine falls on all of them
      // rather than on one.
      for (Entry& e : all) {
        for (std::size_t k = 0; k < kElements.size(); ++k) {
          // The mutex baseline, with divisor 8, moves 2,000,000 / 8 = 250,000 words in a full run;
          // rates and waits stay comparable because they are per second and per element.
          const Once once = e.once[k](kRegimes[g], kCounts[k] / e.divisor / plan.divisor);
          e.figures.per_second[g][k].push_back(once.per_second);
          e.figures.waits[g][k].full.push_back(once.full_per_element);
          e.figures.waits[g][k].empty.push_back(once.empty_per_element);
        }
      }
    }
  }
  result.queues.reserve(all.size());
  for (Entry& e : all) {
    result.queues.push_back(std::move(e.figures));
  }
  return result;
}

}  // namespace norvane::bench
