#include "bench/throughput.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/round_trip.hpp"
#include "bench/stats.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Elements moved per run, by element: 8-byte words, then InputEvents.
constexpr std::array<std::uint64_t, kElements.size()> kCounts = {4'000'000, 1'000'000};
constexpr std::size_t kFloorTrips = 20'000;

// Ten dependent multiply-adds, a few tens of cycles that neither the compiler
// nor the processor can overlap or drop: the slow side's work per element. The
// empty asm makes each step's result an input the compiler cannot see through,
// so the work stays even though nothing reads the final value; each call is
// fed the last one's result, so the chains of successive elements do not
// overlap either.
inline std::uint64_t busy_work(std::uint64_t x) {
  for (int i = 0; i < 10; ++i) {
    x = (x * 6364136223846793005U) + 1442695040888963407U;
    asm volatile("" : "+r"(x));  // NOLINT(hicpp-no-assembler)
  }
  return x;
}

template <class T>
T make_element(std::uint64_t i);

template <>
std::uint64_t make_element<std::uint64_t>(std::uint64_t i) {
  return i;
}

template <>
InputEvent make_element<InputEvent>(std::uint64_t i) {
  InputEvent ev{};
  ev.kind = 2;
  ev.deadline = Clock::time_point{std::chrono::nanoseconds(i)};
  std::memcpy(ev.payload.data(), "km.key(51,1)", 12);
  return ev;
}

// Makes the compiler keep every byte of `v` in memory: a consumer that reads
// one field would otherwise let it copy only that field out of the queue.
template <class T>
void keep_whole(T& v) {
  asm volatile("" : : "r"(&v) : "memory");  // NOLINT(hicpp-no-assembler)
}

std::uint64_t sequence_of(std::uint64_t v) { return v; }
std::uint64_t sequence_of(const InputEvent& ev) {
  return static_cast<std::uint64_t>(ev.deadline.time_since_epoch().count());
}

// One turn of a waiting loop. The way of waiting is a template argument, not a
// run-time one: a run-time branch changed the machine code of the spinning loops.
template <Waiting W>
void wait_a_turn() {
  if constexpr (W == Waiting::Yield) {
    yield_now();
  } else {
    relax();
  }
}

struct Once {
  double per_second = 0;
  double full_per_element = 0;
  double empty_per_element = 0;
};

template <template <class> class Queue, class T, Waiting W>
Once throughput_once(Regime regime, std::uint64_t count) {
  const auto queue = make_queue<Queue<T>>();
  const bool slow_consumer = regime == Regime::SlowConsumer;
  const bool slow_producer = regime == Regime::SlowProducer;
  std::atomic<bool> go{false};
  // Written by the consumer once it is done, so that nothing it shares with the
  // producer's stack is written while the clock runs.
  Clock::time_point end;
  bool in_order = true;
  std::uint64_t empty = 0;
  std::jthread consumer{[&, q = queue.get()] {
    pin_to(g_cpus.consumer);
    while (!go.load(std::memory_order_acquire)) {
      relax();
    }
    T v{};
    bool ordered = true;
    std::uint64_t sink = 0;
    std::uint64_t found_empty = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      while (!q->pop(v)) {
        ++found_empty;
        wait_a_turn<W>();
      }
      keep_whole(v);
      ordered &= sequence_of(v) == i;
      if (slow_consumer) {
        sink = busy_work(sink ^ i);
      }
    }
    end = Clock::now();
    in_order = ordered;
    empty = found_empty;
  }};
  pin_to(g_cpus.producer);
  std::uint64_t sink = 0;
  std::uint64_t full = 0;
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (slow_producer) {
      sink = busy_work(sink ^ i);
    }
    const T v = make_element<T>(i);
    while (!queue->push(v)) {
      ++full;
      wait_a_turn<W>();
    }
  }
  consumer.join();
  if (!in_order) {
    throw std::runtime_error(std::format("{} delivered out of order", Queue<T>::kName));
  }
  const auto n = static_cast<double>(count);
  return {.per_second = n / std::chrono::duration<double>(end - start).count(),
          .full_per_element = static_cast<double>(full) / n,
          .empty_per_element = static_cast<double>(empty) / n};
}

struct Entry {
  QueueThroughput figures;
  std::array<Once (*)(Regime, std::uint64_t), kElements.size()> once;  // by element
  std::uint64_t divisor;  // the mutex baseline moves fewer elements, to save time
};

template <template <class> class Queue, Waiting W = Waiting::Spin>
Entry entry(std::uint64_t divisor = 1) {
  return {
      .figures = {.name = Queue<int>::kName,
                  .word_capacity = usable_capacity<Queue<std::uint64_t>, std::uint64_t>(),
                  .event_capacity = usable_capacity<Queue<InputEvent>, InputEvent>()},
      .once = {&throughput_once<Queue, std::uint64_t, W>, &throughput_once<Queue, InputEvent, W>},
      .divisor = divisor};
}

}  // namespace

std::string_view regime_name(Regime regime) {
  switch (regime) {
    case Regime::Bare: return "both sides bare";
    case Regime::SlowConsumer: return "consumer slower (10 multiply-adds per element)";
    case Regime::SlowProducer: return "producer slower (10 multiply-adds per element)";
  }
  return "?";
}

std::string_view element_name(Element element) {
  return element == Element::Word ? "8-byte element" : "InputEvent (80 bytes)";
}

ThroughputFigures measure_throughput(int repetitions, Waiting waiting) {
  std::vector<Entry> entries;
  if (waiting == Waiting::Spin) {
    // The ring's variants run too: they take the peers' leads apart.
    entries = {entry<RingQueue>(),
               entry<OwnFirstQueue>(),
               entry<OtherFirstQueue>(),
               entry<KeptFreeQueue>(),
               entry<CachingQueue>(),
               entry<BoostQueue>(),
               entry<BoostOtherFirstQueue>(),
               entry<MoodyQueue>(),
               entry<MutexQueue>(4)};
  } else {
    constexpr Waiting kYield = Waiting::Yield;
    entries = {entry<RingQueue, kYield>(), entry<BoostQueue, kYield>(), entry<MoodyQueue, kYield>(),
               entry<MutexQueue, kYield>(4)};
  }
  // Warm-up: caches, pages, the clock's frequency.
  for (const Entry& e : entries) {
    for (std::size_t k = 0; k < kElements.size(); ++k) {
      (void)e.once[k](Regime::Bare, kCounts[k] / 8);
    }
  }
  ThroughputFigures result{.waiting = waiting, .repetitions = repetitions};
  for (int r = 0; r < repetitions; ++r) {
    result.floor_ns.push_back(summarize(cache_line_round_trips(kFloorTrips)).median);
    for (std::size_t g = 0; g < kRegimes.size(); ++g) {
      for (Entry& e : entries) {
        for (std::size_t k = 0; k < kElements.size(); ++k) {
          const Once once = e.once[k](kRegimes[g], kCounts[k] / e.divisor);
          e.figures.per_second[g][k].push_back(once.per_second);
          e.figures.waits[g][k].full.push_back(once.full_per_element);
          e.figures.waits[g][k].empty.push_back(once.empty_per_element);
        }
      }
    }
  }
  for (Entry& e : entries) {
    result.queues.push_back(std::move(e.figures));
  }
  return result;
}

}  // namespace norvane::bench
