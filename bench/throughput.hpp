#pragma once

// Throughput: one producer pushes a numbered sequence as fast as it can, one
// consumer pops and checks every element of it, in three regimes: both sides
// bare, the consumer slower by a fixed amount of work per element, and the
// producer slower by the same. Repetitions are interleaved across the queues,
// each repetition also measures the cache-line floor, and every queue's figure
// is paired with the ring's from the same repetition. The whole runs twice:
// with a waiting side spinning, and with it giving up its time slice as the
// program's stages do.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/stats.hpp"

namespace norvane::bench {

enum class Regime { Bare, SlowConsumer, SlowProducer };
inline constexpr std::array kRegimes = {Regime::Bare, Regime::SlowConsumer, Regime::SlowProducer};
[[nodiscard]] std::string_view regime_name(Regime regime);
[[nodiscard]] std::string_view regime_key(Regime regime);  // short, for files and JSON

enum class Element { Word, Event };
inline constexpr std::array kElements = {Element::Word, Element::Event};
[[nodiscard]] std::string_view element_name(Element element);
[[nodiscard]] std::string_view element_key(Element element);  // short, for files and JSON
template <class T>
inline constexpr Element kElementOf =
    std::is_same_v<T, InputEvent> ? Element::Event : Element::Word;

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

// Makes the compiler keep every byte of `v` in memory: a consumer that reads
// one field would otherwise let it copy only that field out of the queue.
template <class T>
void keep_whole(T& v) {
  asm volatile("" : : "r"(&v) : "memory");  // NOLINT(hicpp-no-assembler)
}

// One run's figures: elements per second, and failed tries per element moved
// on each side (the producer finding the queue full, the consumer finding it
// empty).
struct Once {
  double per_second = 0;
  double full_per_element = 0;
  double empty_per_element = 0;
};

// Moves elements 0 to count - 1 through a fresh Queue<T>; throws Failure at
// the first element that arrives wrong or a wait that runs out of patience.
template <template <class> class Queue, class T, Waiting W>
Once throughput_once(Regime regime, std::uint64_t count) {
  const auto queue = make_queue<Queue<T>>();
  const bool slow_consumer = regime == Regime::SlowConsumer;
  const bool slow_producer = regime == Regime::SlowProducer;
  std::atomic<bool> go{false};
  std::atomic<bool> abandoned{false};  // either side gave up; the other stops waiting
  // Written by the consumer once it is done, so that nothing it shares with the
  // producer's stack is written while the clock runs.
  Clock::time_point end;
  std::optional<std::string> consumer_failure;
  std::uint64_t empty = 0;
  std::jthread consumer{[&, q = queue.get()] {
    pin_to(g_cpus.consumer);
    while (!go.load(std::memory_order_acquire)) {
      relax();
    }
    T v{};
    std::uint64_t sink = 0;
    std::uint64_t found_empty = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!q->pop(v) && !wait_until<W>([&] { return q->pop(v); }, found_empty, abandoned))
          [[unlikely]] {
        consumer_failure = std::format("element {} never arrived", i);
        break;
      }
      keep_whole(v);
      if (!is_element(v, i)) [[unlikely]] {
        consumer_failure = describe_arrival(v, i);
        break;
      }
      if (slow_consumer) {
        sink = busy_work(sink ^ i);
      }
    }
    end = Clock::now();
    empty = found_empty;
    if (consumer_failure) {
      abandoned.store(true, std::memory_order_relaxed);
    }
  }};
  pin_to(g_cpus.producer);
  std::uint64_t sink = 0;
  std::uint64_t full = 0;
  std::optional<std::string> producer_failure;
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (slow_producer) {
      sink = busy_work(sink ^ i);
    }
    const T v = make_element<T>(i);
    if (!queue->push(v) && !wait_until<W>([&] { return queue->push(v); }, full, abandoned))
        [[unlikely]] {
      producer_failure = std::format("element {} found the queue full for good", i);
      abandoned.store(true, std::memory_order_relaxed);
      break;
    }
  }
  consumer.join();
  const std::string_view section = W == Waiting::Spin ? "throughput" : "throughput, yielding";
  const std::string queue_name = std::format("{}, {}", Queue<T>::kName, element_key(kElementOf<T>));
  if (consumer_failure) {
    throw Failure(section, queue_name, *consumer_failure);
  }
  if (producer_failure) {
    throw Failure(section, queue_name, *producer_failure);
  }
  const auto n = static_cast<double>(count);
  return {.per_second = n / std::chrono::duration<double>(end - start).count(),
          .full_per_element = static_cast<double>(full) / n,
          .empty_per_element = static_cast<double>(empty) / n};
}

// How often each side found nothing to do, per element moved, one figure per
// repetition. The side that waits is not the side that sets the rate.
struct Waits {
  std::vector<double> full{};
  std::vector<double> empty{};
};

template <class Figure>
using ByRegimeAndElement = std::array<std::array<Figure, kElements.size()>, kRegimes.size()>;

struct QueueThroughput {
  std::string_view name;
  std::size_t word_capacity = 0;  // elements a fresh queue takes, measured
  std::size_t event_capacity = 0;
  // Elements per second, one figure per repetition.
  ByRegimeAndElement<std::vector<double>> per_second{};
  ByRegimeAndElement<Waits> waits{};
};

struct ThroughputFigures {
  Waiting waiting = Waiting::Spin;
  std::vector<QueueThroughput> queues{};  // the program's ring first
  std::vector<double> floor_ns{};         // median cache-line round trip, per repetition
  int repetitions = 0;
};

// What a run of the benchmark measures, and how much of it.
struct Plan {
  int repetitions = 7;
  bool variants = false;      // the ring's variants beside it, and the waits table
  std::uint64_t divisor = 1;  // moves count / divisor elements per run (quick mode)
};

// Spinning: the ring and its peers, and with plan.variants the ring's
// variants too. Yielding: the ring and its peers.
[[nodiscard]] ThroughputFigures measure_throughput(const Plan& plan, Waiting waiting);

}  // namespace norvane::bench
