// The benchmark's measuring loops must fail, by name and within seconds, on a
// queue that loses, reorders or tears what it carries: no figure may be earned
// with a broken queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "bench/blocking.hpp"
#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/measure.hpp"
#include "bench/queues.hpp"
#include "bench/runner.hpp"
#include "core/spsc_ring.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

constexpr std::uint64_t kEvery = 1000;

// Accepts every push but forgets one element in kPeriod.
template <class T, std::uint64_t kPeriod = kEvery>
class DroppingQueue {
 public:
  static constexpr std::string_view kName = "dropping ring";
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) { return ++pushes_ % kPeriod == 0 || ring_.try_push(v); }
  bool pop(T& v) { return ring_.try_pop(v); }

 private:
  SpscRing<T, kCapacity> ring_;
  std::uint64_t pushes_ = 0;
};

// Hands out, once in kPeriod pops, the element it handed out before.
template <class T, std::uint64_t kPeriod = kEvery>
class StaleQueue {
 public:
  static constexpr std::string_view kName = "stale ring";
  static constexpr std::size_t kHolds = kCapacity;
  bool push(const T& v) { return ring_.try_push(v); }
  bool pop(T& v) {
    if (++pops_ % kPeriod == 0 && pops_ > 1) {
      v = last_;
      return true;
    }
    if (!ring_.try_pop(v)) {
      --pops_;
      return false;
    }
    last_ = v;
    return true;
  }

 private:
  SpscRing<T, kCapacity> ring_;
  std::uint64_t pops_ = 0;
  T last_{};
};

// Once in a thousand pops, copies only the first half of the element and
// leaves the rest of what `v` held before.
template <class T>
class TearingQueue {
 public:
  bool push(const T& v) { return ring_.try_push(v); }
  bool pop(T& v) {
    T whole{};
    if (!ring_.try_pop(whole)) {
      return false;
    }
    if (++pops_ % kEvery == 0) {
      std::copy_n(whole.payload.begin(), whole.payload.size() / 2, v.payload.begin());
      v.kind = whole.kind;
      v.deadline = whole.deadline;
    } else {
      v = whole;
    }
    return true;
  }

 private:
  SpscRing<T, kCapacity> ring_;
  std::uint64_t pops_ = 0;
};

// The queue's range calls, with one element in kPeriod forgotten by push_n,
// which counts it as pushed.
template <class T, std::uint64_t kPeriod = kEvery>
class DroppingBulkQueue {
 public:
  static constexpr std::string_view kName = "dropping queue";
  static constexpr std::size_t kHolds = kCapacity;
  std::size_t push_n(const T* first, std::size_t count) {
    std::size_t n = 0;
    for (; n < count; ++n) {
      if (++pushes_ % kPeriod != 0 && !queue_.push(first[n])) {
        --pushes_;
        break;
      }
    }
    return n;
  }
  std::size_t pop_n(T* out, std::size_t count) { return queue_.pop_n(out, count); }

 private:
  ObjectQueue<T> queue_;
  std::uint64_t pushes_ = 0;
};

class MeasuringLoopsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int> cpus = allowed_cpus();
    g_cpus = {.producer = cpus.front(), .consumer = cpus.back(), .shared = cpus.size() < 2};
  }
  void TearDown() override { unpin(allowed_cpus()); }
};

struct Row {
  std::string_view name;
  void (*run)();
  std::string_view says;  // the failure line begins so
};

TEST_F(MeasuringLoopsTest, FaultyQueuesFailByName) {
  const Row rows[] = {
      {"drop, 8-byte",
       [] {
         (void)throughput_once<DroppingQueue<std::uint64_t>, std::uint64_t, Waiting::Spin>(
             "spin/dropping ring", Regime::Bare, 5000);
       },
       "spin/dropping ring: element 999 arrived as 1000"},
      {"drop, InputEvent, yielding",
       [] {
         (void)throughput_once<DroppingQueue<InputEvent>, InputEvent, Waiting::Yield>(
             "yield/dropping ring", Regime::Bare, 5000);
       },
       "yield/dropping ring: element 999 arrived as 1000"},
      {"stale, 8-byte",
       [] {
         (void)throughput_once<StaleQueue<std::uint64_t>, std::uint64_t, Waiting::Spin>(
             "stale ring", Regime::SlowProducer, 5000);
       },
       "stale ring: element 999 arrived as 998"},
      {"stale, round trip",
       [] { (void)queue_round_trips<StaleQueue<std::uint64_t>>("round trip/stale ring", 1000); },
       "round trip/stale ring: sent 999, got back 998"},
      {"torn InputEvent",
       [] {
         (void)throughput_once<TearingQueue<InputEvent>, InputEvent, Waiting::Spin>(
             "tearing ring", Regime::SlowConsumer, 5000);
       },
       "tearing ring: element 999 arrived torn: payload word 4 is that of element 998"},
      {"drop, range calls, 8-byte",
       [] {
         (void)bulk_once<DroppingBulkQueue<std::uint64_t>, std::uint64_t, Waiting::Spin, 16>(
             "bulk16/dropping queue", Regime::Bare, 5000);
       },
       "bulk16/dropping queue: element 999 arrived as 1000"},
      {"drop, range calls, InputEvent, yielding",
       [] {
         (void)bulk_once<DroppingBulkQueue<InputEvent>, InputEvent, Waiting::Yield, 64>(
             "bulk64/dropping queue", Regime::Bare, 5000);
       },
       "bulk64/dropping queue: element 999 arrived as 1000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      row.run();
      ADD_FAILURE() << "no failure reported";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string{f.what()}, row.says);
    }
  }
}

// Faults early enough for the quick mode's warm-up to meet them: it moves a
// few dozen elements per run at the least, and a few round trips.
template <class T>
using DropsElement41 = DroppingQueue<T, 42>;
template <class T>
using Element41Stale = StaleQueue<T, 42>;
template <class T>
using Trip4Stale = StaleQueue<T, 5>;
template <class T>
using BulkDropsElement41 = DroppingBulkQueue<T, 42>;

// The queue's variant, paired with the contender it names instead of the ring.
template <Waiting W>
Contender led_by_dropping_ring() {
  Contender c = contender<SpreadQueue, W>(true);
  c.leader = "dropping ring";
  c.round_trip = nullptr;
  return c;
}

BulkContenders yielding_in_batches_of_64(std::vector<Contender> list) {
  static_assert(kBatches[1] == 64);
  BulkContenders bulk;
  bulk[1][1] = std::move(list);
  return bulk;
}

// The benchmark's own cells with a faulty queue in the ring's place or in a
// peer's: it fails in the warm-up, before any pair is measured, and the line
// names it and the phase. The quick mode's counts, one cell each.
TEST_F(MeasuringLoopsTest, AFaultyQueueFailsInTheWarmUpByName) {
  struct Case {
    std::string_view name;
    std::vector<Contender> spinning;
    std::vector<Contender> yielding;
    std::string_view cell;
    std::string_view says;
    BulkContenders bulk{};
    std::vector<Contender> blocking{};
  };
  const Case cases[] = {
      {"in the ring's place",
       {contender<DropsElement41, Waiting::Spin>(), contender<BoostQueue, Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>(), contender<BoostQueue, Waiting::Yield>()},
       "^throughput/spin/bare/8-byte/",
       "dropping ring, warm-up, throughput/spin/bare/8-byte: element 41 arrived as 42"},
      {"a peer, InputEvent, yielding",
       {contender<RingQueue, Waiting::Spin>(), contender<BoostQueue, Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>(), contender<Element41Stale, Waiting::Yield>()},
       "^throughput/yield/producer slower/InputEvent/",
       "stale ring, warm-up, throughput/yield/producer slower/InputEvent: element 41 arrived as "
       "40"},
      {"a peer, round trip",
       {contender<RingQueue, Waiting::Spin>(), contender<Trip4Stale, Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>()},
       "^round trip/",
       "stale ring, warm-up, round trip: sent 4, got back 3"},
      // The filter selects the variant's row alone: its leader runs all the same.
      {"the leader a variant names",
       {contender<RingQueue, Waiting::Spin>(), contender<DropsElement41, Waiting::Spin>(),
        led_by_dropping_ring<Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>()},
       "^throughput/spin/bare/InputEvent/SpscQueue, 128 apart$",
       "dropping ring, warm-up, throughput/spin/bare/InputEvent: element 41 arrived as 42"},
      {"range calls, in the leader's place",
       {contender<RingQueue, Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>()},
       "^throughput/yield/bulk64/",
       "dropping queue, warm-up, throughput/yield/bulk64/8-byte: element 41 arrived as 42",
       yielding_in_batches_of_64({bulk_contender<BulkDropsElement41, Waiting::Yield, 64>(),
                                  bulk_contender<BoostQueue, Waiting::Yield, 64>()})},
      {"both sides waiting, in the blocking queue's place",
       {contender<RingQueue, Waiting::Spin>()},
       {contender<RingQueue, Waiting::Yield>()},
       "^throughput/block/consumer slower/InputEvent/",
       "dropping ring, warm-up, throughput/block/consumer slower/InputEvent: element 41 arrived "
       "as 42",
       {},
       {contender<DropsElement41, Waiting::Yield>(), blocking_contenders()[3]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan{.repetitions = 1,
                    .divisor = 1000,
                    .variants = true,
                    .filter = [pattern = std::regex{std::string{c.cell}}](std::string_view name) {
                      return std::regex_search(name.begin(), name.end(), pattern);
                    }};
    Table table;
    try {
      measure_queues(plan, table, c.spinning, c.yielding, c.bulk, c.blocking);
      ADD_FAILURE() << "no failure reported";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string{f.what()}, c.says);
    }
  }
}

// The program's ring and queue pass the same loops, so the rows above fail for
// the fault alone; so do boost's range calls, with a count that ends in a part
// of a batch.
TEST_F(MeasuringLoopsTest, TheRingAndTheQueuePass) {
  EXPECT_NO_THROW((void)(throughput_once<RingQueue<InputEvent>, InputEvent, Waiting::Spin>(
      "ring", Regime::SlowConsumer, 5000)));
  EXPECT_NO_THROW((void)(throughput_once<RingQueue<std::uint64_t>, std::uint64_t, Waiting::Yield>(
      "ring", Regime::SlowProducer, 5000)));
  EXPECT_NO_THROW((void)queue_round_trips<RingQueue<std::uint64_t>>("ring", 1000));
  EXPECT_NO_THROW((void)floor_round_trips("floor", 1000));
  EXPECT_NO_THROW((void)(throughput_once<ObjectQueue<InputEvent>, InputEvent, Waiting::Spin>(
      "queue", Regime::SlowConsumer, 5000)));
  EXPECT_NO_THROW((void)queue_round_trips<ObjectQueue<std::uint64_t>>("queue", 1000));
  EXPECT_NO_THROW((void)(bulk_once<ObjectQueue<InputEvent>, InputEvent, Waiting::Spin, 64>(
      "queue", Regime::Bare, 5000)));
  EXPECT_NO_THROW((void)(bulk_once<BoostQueue<std::uint64_t>, std::uint64_t, Waiting::Yield, 64>(
      "boost", Regime::Bare, 5000)));
  // The queues that wait, through each loop of theirs.
  for (const Contender& c : blocking_contenders()) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW((void)c.throughput[1](c.name, Regime::SlowProducer, 5000));
    const Sample woken = c.wake_up(c.name, 20);
    EXPECT_EQ(woken.trips.size(), 20U);
    EXPECT_GT(woken.value, 0);
  }
}

// Every queue holds what its adapter says, no more than it was asked for:
// one that held more would be compared unfairly. Full after kHolds pushes.
template <template <class> class Queue, class T>
std::size_t fill_fresh() {
  const auto queue = make_queue<Queue<T>>();
  std::size_t n = 0;
  while (n <= kCapacity && queue->push(T{})) {
    ++n;
  }
  return n;
}

TEST(QueuesTest, EachHoldsWhatItsAdapterSays) {
  struct Case {
    std::string_view name;
    std::size_t holds;
    std::size_t words;
    std::size_t events;
  };
  const auto row = []<template <class> class Queue>() {
    return Case{Queue<std::uint64_t>::kName, Queue<std::uint64_t>::kHolds,
                fill_fresh<Queue, std::uint64_t>(), fill_fresh<Queue, InputEvent>()};
  };
  const Case cases[] = {row.operator()<RingQueue>(),       row.operator()<OtherFirstQueue>(),
                        row.operator()<KeptFreeQueue>(),   row.operator()<CachingQueue>(),
                        row.operator()<ObjectQueue>(),     row.operator()<SpreadQueue>(),
                        row.operator()<BoostQueue>(),      row.operator()<MoodyQueue>(),
                        row.operator()<AtomicQueueSpsc>(), row.operator()<SpreadAtomicQueue>(),
                        row.operator()<MutexQueue>()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(c.holds, kCapacity);
    EXPECT_GE(c.holds, kCapacity - 1);
    EXPECT_EQ(c.words, c.holds);
    EXPECT_EQ(c.events, c.holds);
  }
}

}  // namespace
}  // namespace norvane::bench
