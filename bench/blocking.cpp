#include "bench/blocking.hpp"

#include <readerwriterqueue/readerwritercircularbuffer.h>
#include <readerwriterqueue/readerwriterqueue.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): clock_gettime's thread clock

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <format>
#include <memory>
#include <nlohmann/json.hpp>
#include <print>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/runner.hpp"
#include "bench/watchdog.hpp"
#include "core/blocking_spsc_queue.hpp"

namespace norvane::bench {
namespace {

using Word = std::uint64_t;

// Each contender as the loops use it: push waits for room and pop for an
// element, each in the way that is the queue's best for one producer and one
// consumer; try_push only tries, to fill a queue before a loop starts.

struct BlockingWaits {
  static constexpr std::string_view kName = "BlockingSpscQueue";
  void push(Word v) { queue.wait_push(v); }
  void pop(Word& v) { v = queue.wait_pop(); }
  bool try_push(Word v) { return queue.try_push(v); }
  BlockingSpscQueue<Word, kCapacity> queue;
};

// Tries until `tried` succeeds, yielding between: a side of a queue that has
// no waiting call of its own.
template <class F>
void yield_until(F tried) {
  while (!tried()) {
    yield_now();
  }
}

// The queue without waiting calls, as a user of SpscQueue waits: by yielding.
struct YieldingCalls {
  static constexpr std::string_view kName = "SpscQueue, yielding";
  void push(Word v) {
    yield_until([&] { return queue.try_push(v); });
  }
  void pop(Word& v) {
    yield_until([&] { return queue.try_pop(v); });
  }
  bool try_push(Word v) { return queue.try_push(v); }
  SpscQueue<Word, kCapacity> queue;
};

// ReaderWriterQueue's blocking form: its consumer sleeps on a semaphore, but
// its producer cannot wait for room (enqueue() allocates another block
// instead), so, bounded as the others are, it tries and yields. Asked as
// ReaderWriterQueue is in bench/queues.hpp, it holds 1023.
struct MoodyBlocking {
  static constexpr std::string_view kName = "BlockingReaderWriterQueue";
  void push(Word v) {
    yield_until([&] { return queue.try_enqueue(v); });
  }
  void pop(Word& v) { queue.wait_dequeue(v); }
  bool try_push(Word v) { return queue.try_enqueue(v); }
  moodycamel::BlockingReaderWriterQueue<Word, kCapacity> queue{kCapacity - 1};
};

// Its circular buffer: both sides sleep on semaphores. It holds 1024.
struct MoodyCircular {
  static constexpr std::string_view kName = "BlockingReaderWriterCircularBuffer";
  void push(Word v) { queue.wait_enqueue(v); }
  void pop(Word& v) { queue.wait_dequeue(v); }
  bool try_push(Word v) { return queue.try_enqueue(v); }
  moodycamel::BlockingReaderWriterCircularBuffer<Word> queue{kCapacity};
};

// A loop that does not end in this time has a side waiting for good.
constexpr std::chrono::seconds kBlockingBound{60};

// The consumer's check of element i; on a wrong one it still takes the rest,
// so that the producer is not left waiting, and reports the first.
template <class Q>
Fault blocking_take_all(Q& q, std::uint64_t count, auto&& on_each) {
  Fault fault;
  Word v = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    q.pop(v);
    if (!fault && v != i) [[unlikely]] {
      fault = describe_arrival(v, i);
    }
    on_each(i);
  }
  return fault;
}

// Elements 0 to count - 1, both sides in their waiting calls, one side slowed
// by the regime's work per element; elements per second.
template <class Q>
double blocking_throughput(std::string_view what, Regime regime, std::uint64_t count) {
  const Watchdog watchdog{what, kBlockingBound};
  const auto q = std::make_unique<Q>();
  Clock::time_point start;
  Clock::time_point end;
  run_two_sides(
      what,
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        std::uint64_t sink = 0;
        start = Clock::now();
        for (std::uint64_t i = 0; i < count; ++i) {
          if (regime == Regime::SlowProducer) {
            sink = busy_work(sink ^ i);
          }
          q->push(i);
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        std::uint64_t sink = 0;
        Fault fault = blocking_take_all(*q, count, [&](std::uint64_t i) {
          if (regime == Regime::SlowConsumer) {
            sink = busy_work(sink ^ i);
          }
        });
        end = Clock::now();
        return fault;
      });
  return static_cast<double>(count) / std::chrono::duration<double>(end - start).count();
}

// A consumer asleep woken by each element: one every `interval`, the producer
// sleeping in between; from just before the push to the consumer holding the
// element, in nanoseconds, each checked as the element due.
template <class Q>
std::vector<double> blocking_wake_ups(std::string_view what, std::uint64_t count,
                                      std::chrono::microseconds interval) {
  const Watchdog watchdog{what, kBlockingBound};
  const auto q = std::make_unique<Q>();
  // Written by the producer before its push, read by the consumer after its
  // pop: the queue's own release and acquire order them.
  std::vector<Clock::time_point> pushed(count);
  std::vector<double> took(count);
  run_two_sides(
      what,
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        auto next = Clock::now();
        for (std::uint64_t i = 0; i < count; ++i) {
          next += interval;
          std::this_thread::sleep_until(next);
          pushed[i] = Clock::now();
          q->push(i);
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        return blocking_take_all(
            *q, count, [&](std::uint64_t i) { took[i] = ns_between(pushed[i], Clock::now()); });
      });
  std::ranges::sort(took);
  return took;
}

double blocking_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + (static_cast<double>(t.tv_nsec) / 1e9);
}

// The processor time a side spends in one wait while the other side is idle
// for `idle`, as a share of it: the consumer on an empty queue, or the
// producer on a full one.
template <class Q>
double blocking_idle_share(std::string_view what, bool consumer_waits,
                           std::chrono::milliseconds idle) {
  const Watchdog watchdog{what, kBlockingBound};
  const auto q = std::make_unique<Q>();
  std::uint64_t held = 0;
  if (!consumer_waits) {
    while (q->try_push(held)) {
      ++held;
    }
  }
  double spent = 0;
  const auto waiter = [&](auto wait) {
    const double before = blocking_cpu_seconds();
    wait();
    spent = blocking_cpu_seconds() - before;
  };
  run_two_sides(
      what,
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        if (consumer_waits) {
          std::this_thread::sleep_for(idle);
          q->push(0);
        } else {
          waiter([&] { q->push(held); });
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        if (consumer_waits) {
          Fault fault;
          waiter([&] { fault = blocking_take_all(*q, 1, [](std::uint64_t) {}); });
          return fault;
        }
        std::this_thread::sleep_for(idle);
        return blocking_take_all(*q, held + 1, [](std::uint64_t) {});
      });
  return spent / std::chrono::duration<double>(idle).count();
}

struct Waiter {
  std::string_view name;
  double (*throughput)(std::string_view, Regime, std::uint64_t);
  std::vector<double> (*wake_ups)(std::string_view, std::uint64_t, std::chrono::microseconds);
  double (*idle_share)(std::string_view, bool, std::chrono::milliseconds);
};

template <class Q>
Waiter waiter() {
  return {Q::kName, &blocking_throughput<Q>, &blocking_wake_ups<Q>, &blocking_idle_share<Q>};
}

}  // namespace

nlohmann::json measure_blocking(const Plan& plan) {
  const std::array all = {waiter<BlockingWaits>(), waiter<YieldingCalls>(), waiter<MoodyBlocking>(),
                          waiter<MoodyCircular>()};
  const Waiter& ours = all.front();
  const std::uint64_t count = 2'000'000 / plan.divisor;
  const int repetitions = std::max(2, plan.repetitions);
  nlohmann::json out;
  const auto selected = [&](std::string_view name) { return !plan.filter || plan.filter(name); };

  // Throughput in pairs: the blocking queue and one other back to back, the
  // blocking queue first in every other repetition, the others in turn.
  for (const Regime regime : kRegimes) {
    const std::string cell = std::format("blocking/throughput/{}", regime_key(regime));
    if (!selected(cell)) {
      continue;
    }
    std::println("{}: {} against each, elements per second, median of {} pairs", cell, ours.name,
                 repetitions);
    for (std::size_t p = 1; p < all.size(); ++p) {
      std::vector<double> lead;
      std::vector<double> peer;
      std::vector<double> ratio;
      for (int r = 0; r < repetitions; ++r) {
        const auto run = [&](const Waiter& c) {
          return c.throughput(std::format("{}, repetition {}, {}", c.name, r + 1, cell), regime,
                              count);
        };
        double a = 0;
        double b = 0;
        if (r % 2 == 0) {
          a = run(ours);
          b = run(all[p]);
        } else {
          b = run(all[p]);
          a = run(ours);
        }
        lead.push_back(a);
        peer.push_back(b);
        ratio.push_back(a / b);
      }
      std::println("  {:<36} {:>8.2f} M/s  beside {:>8.2f} M/s  ratio {:.2f} ({:.2f} to {:.2f})",
                   all[p].name, summarize(lead).median / 1e6, summarize(peer).median / 1e6,
                   summarize(ratio).median, std::ranges::min(ratio), std::ranges::max(ratio));
      out["throughput"][std::string(regime_key(regime))][std::string(all[p].name)] = {
          {"blocking", lead}, {"peer", peer}};
    }
  }

  // A consumer asleep, an element every 100 microseconds.
  if (selected("blocking/wake-up")) {
    const std::uint64_t samples = std::max<std::uint64_t>(200, 20'000 / plan.divisor);
    std::println("blocking/wake-up: push to the consumer holding it, {} elements 100 us apart, ns",
                 samples);
    for (const Waiter& c : all) {
      const auto took = c.wake_ups(std::format("{}, blocking/wake-up", c.name), samples,
                                   std::chrono::microseconds(100));
      const double p50 = percentile(took, 50);
      const double p99 = percentile(took, 99);
      const double p999 = percentile(took, 99.9);
      std::println("  {:<36} median {:>7.0f}  p99 {:>7.0f}  p99.9 {:>7.0f}", c.name, p50, p99,
                   p999);
      out["wake_up_ns"][std::string(c.name)] = {{"median", p50}, {"p99", p99}, {"p99.9", p999}};
    }
  }

  // Each side waiting while the other is idle.
  if (selected("blocking/idle")) {
    const auto idle = std::chrono::milliseconds(plan.divisor > 1 ? 20 : 1000);
    std::println("blocking/idle: a side's processor time while the other idles {} ms, % of a core",
                 idle.count());
    for (const Waiter& c : all) {
      const double consumer =
          c.idle_share(std::format("{}, blocking/idle consumer", c.name), true, idle);
      const double producer =
          c.idle_share(std::format("{}, blocking/idle producer", c.name), false, idle);
      std::println("  {:<36} consumer {:>6.2f} %  producer {:>6.2f} %", c.name, consumer * 100,
                   producer * 100);
      out["idle_share"][std::string(c.name)] = {{"consumer", consumer}, {"producer", producer}};
    }
  }
  return out;
}

}  // namespace norvane::bench
