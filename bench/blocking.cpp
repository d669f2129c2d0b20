#include "bench/blocking.hpp"

#include <readerwriterqueue/readerwritercircularbuffer.h>
#include <readerwriterqueue/readerwriterqueue.h>
#include <time.h>  // NOLINT(modernize-deprecated-headers): clock_gettime's thread clock

#include <algorithm>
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
#include <vector>

#include "bench/check.hpp"
#include "bench/cpus.hpp"
#include "bench/queues.hpp"
#include "bench/runner.hpp"
#include "bench/watchdog.hpp"
#include "core/blocking_spsc_queue.hpp"
#include "input/input_event.hpp"

namespace norvane::bench {
namespace {

// Each contender as the loops use it: push waits for room and pop for an
// element, each in the way that is the queue's best for one producer and one
// consumer; try_push only tries, to fill a queue before a loop starts.

// The blocking queue with one thing done another way, to show what it costs:
// many more yields before a side sleeps, or the fence pair as two seq_cst
// fences on every call instead of the kernel's barrier on the way to a sleep.
struct ManyYieldsTypes : StdBlockingQueueTypes {
  static constexpr int kYields = 1024;
};
struct FullFencesTypes : StdBlockingQueueTypes {
  static bool asymmetric_fences() noexcept { return false; }
};

// Each side in the queue's waiting calls, the queue made with `Types`.
template <class T, class Types>
struct BlockingVariant {
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;
  void push(const T& v) { queue.wait_push(v); }
  void pop(T& v) { v = queue.wait_pop(); }
  bool try_push(const T& v) { return queue.try_push(v); }
  BasicBlockingSpscQueue<T, kCapacity, std::allocator<T>, Types> queue;
};

// The queue as users have it: BlockingSpscQueue is this queue with these types.
template <class T>
struct BlockingWaits : BlockingVariant<T, StdBlockingQueueTypes> {
  static constexpr std::string_view kName = "BlockingSpscQueue";
};

// The queue's waits each behind a call of their own, which no caller's loop
// can inline: what a call's stores on the way in and out cost a side whose
// store of its counter waits for the other side's cache.
template <class T>
struct CalledOutOfLine : BlockingVariant<T, StdBlockingQueueTypes> {
  static constexpr std::string_view kName = "BlockingSpscQueue, a call each";
  NORVANE_NOINLINE void push(const T& v) { this->queue.wait_push(v); }
  NORVANE_NOINLINE void pop(T& v) { v = this->queue.wait_pop(); }
};

template <class T>
struct ManyYields : BlockingVariant<T, ManyYieldsTypes> {
  static constexpr std::string_view kName = "BlockingSpscQueue, 1024 yields";
};
template <class T>
struct FullFences : BlockingVariant<T, FullFencesTypes> {
  static constexpr std::string_view kName = "BlockingSpscQueue, seq_cst fences";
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
template <class T>
struct YieldingCalls {
  static constexpr std::string_view kName = "SpscQueue, yielding";
  static constexpr std::string_view kPackage = kNotAPackage;
  static constexpr std::size_t kHolds = kCapacity;
  void push(const T& v) {
    yield_until([&] { return queue.try_push(v); });
  }
  void pop(T& v) {
    yield_until([&] { return queue.try_pop(v); });
  }
  bool try_push(const T& v) { return queue.try_push(v); }
  SpscQueue<T, kCapacity> queue;
};

// ReaderWriterQueue's blocking form: its consumer sleeps on a semaphore, but
// its producer cannot wait for room (enqueue() allocates another block
// instead), so, bounded as the others are, it tries and yields. Asked as
// ReaderWriterQueue is in bench/queues.hpp, it holds 1023.
template <class T>
struct MoodyBlocking {
  static constexpr std::string_view kName = "BlockingReaderWriterQueue";
  static constexpr std::string_view kPackage = "libreaderwriterqueue-dev";
  static constexpr std::size_t kHolds = kCapacity - 1;
  void push(const T& v) {
    yield_until([&] { return queue.try_enqueue(v); });
  }
  void pop(T& v) { queue.wait_dequeue(v); }
  bool try_push(const T& v) { return queue.try_enqueue(v); }
  moodycamel::BlockingReaderWriterQueue<T, kCapacity> queue{kCapacity - 1};
};

// Its circular buffer: both sides sleep on semaphores. It holds 1024.
template <class T>
struct MoodyCircular {
  static constexpr std::string_view kName = "BlockingReaderWriterCircularBuffer";
  static constexpr std::string_view kPackage = "libreaderwriterqueue-dev";
  static constexpr std::size_t kHolds = kCapacity;
  void push(const T& v) { queue.wait_enqueue(v); }
  void pop(T& v) { queue.wait_dequeue(v); }
  bool try_push(const T& v) { return queue.try_enqueue(v); }
  moodycamel::BlockingReaderWriterCircularBuffer<T> queue{kCapacity};
};

// A loop that does not end in this time has a side waiting for good.
constexpr std::chrono::seconds kBlockingBound{60};

// The consumer's check of element i; on a wrong one it still takes the rest,
// so that the producer is not left waiting, and reports the first.
template <class T, class Q>
Fault blocking_take_all(Q& q, std::uint64_t count, auto&& on_each) {
  Fault fault;
  T v{};
  for (std::uint64_t i = 0; i < count; ++i) {
    q.pop(v);
    keep_whole(v);
    if (!fault && !is_element(v, i)) [[unlikely]] {
      fault = describe_arrival(v, i);
    }
    on_each(i);
  }
  return fault;
}

// Elements 0 to count - 1, both sides in their waiting calls, one side slowed
// by the regime's work per element.
template <class Q, class T>
Sample blocking_throughput(std::string_view what, Regime regime, std::uint64_t count) {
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
          q->push(make_element<T>(i));
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        std::uint64_t sink = 0;
        Fault fault = blocking_take_all<T>(*q, count, [&](std::uint64_t i) {
          if (regime == Regime::SlowConsumer) {
            sink = busy_work(sink ^ i);
          }
        });
        end = Clock::now();
        return fault;
      });
  return {.value = static_cast<double>(count) / std::chrono::duration<double>(end - start).count()};
}

// How far apart the wake-ups' elements are pushed: long enough for the
// consumer to have gone to sleep, whichever queue it waits on.
constexpr std::chrono::microseconds kWakeUpInterval{100};

// A consumer asleep woken by each of n elements: one every kWakeUpInterval,
// the producer sleeping in between; from just before the push to the consumer
// holding the element, in nanoseconds, each checked as the element due.
template <class Q>
Sample blocking_wake_ups(std::string_view what, std::size_t n) {
  const Watchdog watchdog{what, kBlockingBound};
  const auto q = std::make_unique<Q>();
  // Written by the producer before its push, read by the consumer after its
  // pop: the queue's own release and acquire order them.
  std::vector<Clock::time_point> pushed(n);
  std::vector<double> took(n);
  run_two_sides(
      what,
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        auto next = Clock::now();
        for (std::uint64_t i = 0; i < n; ++i) {
          next += kWakeUpInterval;
          std::this_thread::sleep_until(next);
          pushed[i] = Clock::now();
          q->push(i);
        }
        return std::nullopt;
      },
      [&](const std::atomic<bool>& /*abandoned*/) -> Fault {
        return blocking_take_all<std::uint64_t>(
            *q, n, [&](std::uint64_t i) { took[i] = ns_between(pushed[i], Clock::now()); });
      });
  return sample_of(std::move(took));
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
          waiter([&] { fault = blocking_take_all<std::uint64_t>(*q, 1, [](std::uint64_t) {}); });
          return fault;
        }
        std::this_thread::sleep_for(idle);
        return blocking_take_all<std::uint64_t>(*q, held + 1, [](std::uint64_t) {});
      });
  return spent / std::chrono::duration<double>(idle).count();
}

template <template <class> class Queue>
Contender blocking_contender(bool variant = false) {
  using Word = Queue<std::uint64_t>;
  static_assert(Word::kHolds == Queue<InputEvent>::kHolds);
  return {.name = Word::kName,
          .holds = Word::kHolds,
          .variant = variant,
          .throughput = {&blocking_throughput<Word, std::uint64_t>,
                         &blocking_throughput<Queue<InputEvent>, InputEvent>},
          .wake_up = &blocking_wake_ups<Word>,
          .package = Word::kPackage};
}

struct Idler {
  std::string_view name;
  double (*idle_share)(std::string_view, bool, std::chrono::milliseconds);
};

template <template <class> class Queue>
Idler idler() {
  return {Queue<std::uint64_t>::kName, &blocking_idle_share<Queue<std::uint64_t>>};
}

}  // namespace

std::vector<Contender> blocking_contenders() {
  return {blocking_contender<BlockingWaits>(),      blocking_contender<YieldingCalls>(),
          blocking_contender<MoodyBlocking>(),      blocking_contender<MoodyCircular>(),
          blocking_contender<ManyYields>(true),     blocking_contender<FullFences>(true),
          blocking_contender<CalledOutOfLine>(true)};
}

nlohmann::json measure_idle(const Plan& plan) {
  nlohmann::json out;
  if (plan.filter && !plan.filter("blocking/idle")) {
    return out;
  }
  const auto idle = std::chrono::milliseconds(plan.divisor > 1 ? 20 : 1000);
  std::println("blocking/idle: a side's processor time while the other idles {} ms, % of a core",
               idle.count());
  for (const Idler& c : {idler<BlockingWaits>(), idler<YieldingCalls>(), idler<MoodyBlocking>(),
                         idler<MoodyCircular>()}) {
    const double consumer =
        c.idle_share(std::format("{}, blocking/idle consumer", c.name), true, idle);
    const double producer =
        c.idle_share(std::format("{}, blocking/idle producer", c.name), false, idle);
    std::println("  {:<36} consumer {:>6.2f} %  producer {:>6.2f} %", c.name, consumer * 100,
                 producer * 100);
    out["idle_share"][std::string(c.name)] = {{"consumer", consumer}, {"producer", producer}};
  }
  return out;
}

}  // namespace norvane::bench
