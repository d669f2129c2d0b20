// The benchmark's measuring loops must fail, by name and within seconds, on a
// queue that loses, reorders or tears what it carries: no figure may be earned
// with a broken queue.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/runner.hpp"
#include "core/spsc_ring.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

constexpr std::uint64_t kEvery = 1000;

// Accepts every push but forgets one element in a thousand.
template <class T>
class DroppingQueue {
 public:
  bool push(const T& v) { return ++pushes_ % kEvery == 0 || ring_.try_push(v); }
  bool pop(T& v) { return ring_.try_pop(v); }

 private:
  SpscRing<T, kCapacity> ring_;
  std::uint64_t pushes_ = 0;
};

// Hands out, once in a thousand pops, the element it handed out before.
template <class T>
class StaleQueue {
 public:
  bool push(const T& v) { return ring_.try_push(v); }
  bool pop(T& v) {
    if (++pops_ % kEvery == 0 && pops_ > 1) {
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

// The program's ring passes the same loops, so the rows above fail for the
// fault alone.
TEST_F(MeasuringLoopsTest, TheRingPasses) {
  EXPECT_NO_THROW((void)(throughput_once<RingQueue<InputEvent>, InputEvent, Waiting::Spin>(
      "ring", Regime::SlowConsumer, 5000)));
  EXPECT_NO_THROW((void)(throughput_once<RingQueue<std::uint64_t>, std::uint64_t, Waiting::Yield>(
      "ring", Regime::SlowProducer, 5000)));
  EXPECT_NO_THROW((void)queue_round_trips<RingQueue<std::uint64_t>>("ring", 1000));
  EXPECT_NO_THROW((void)floor_round_trips(1000));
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
  const Case cases[] = {row.operator()<RingQueue>(),     row.operator()<OtherFirstQueue>(),
                        row.operator()<KeptFreeQueue>(), row.operator()<CachingQueue>(),
                        row.operator()<BoostQueue>(),    row.operator()<MoodyQueue>(),
                        row.operator()<AtomicQueueSpsc>(), row.operator()<MutexQueue>()};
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
