#pragma once

// Throughput: one producer pushes a numbered sequence as fast as it can, one
// consumer pops and checks it, in three regimes: both sides bare, the consumer
// slower by a fixed amount of work per element, and the producer slower by the
// same. Repetitions are interleaved across the queues, each repetition also
// measures the cache-line floor, and every queue's figure is paired with the
// ring's from the same repetition. The whole runs twice: with a waiting side
// spinning, and with it giving up its time slice as the program's stages do.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace norvane::bench {

enum class Regime { Bare, SlowConsumer, SlowProducer };
inline constexpr std::array kRegimes = {Regime::Bare, Regime::SlowConsumer, Regime::SlowProducer};
[[nodiscard]] std::string_view regime_name(Regime regime);

// How a side waits when the queue is full or empty: spinning with a pause
// between tries, or giving up its time slice between tries as the program's
// stages do.
enum class Waiting { Spin, Yield };

enum class Element { Word, Event };
inline constexpr std::array kElements = {Element::Word, Element::Event};
[[nodiscard]] std::string_view element_name(Element element);

// How often each side found nothing to do, per element moved, one figure per
// repetition: the producer finding the queue full, the consumer finding it
// empty. The side that waits is not the side that sets the rate.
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

// Spinning: every queue, the ring's variants among them. Yielding: the ring and
// its peers.
[[nodiscard]] ThroughputFigures measure_throughput(int repetitions, Waiting waiting);

}  // namespace norvane::bench
