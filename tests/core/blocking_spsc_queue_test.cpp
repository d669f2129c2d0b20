#include "core/blocking_spsc_queue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/build.hpp"
#include "support/dice.hpp"
#include "support/wait.hpp"

namespace norvane {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// What the types promise.

template <class Q>
constexpr bool kPinned = !std::is_copy_constructible_v<Q> && !std::is_move_constructible_v<Q> &&
                         !std::is_copy_assignable_v<Q> && !std::is_move_assignable_v<Q>;
static_assert(kPinned<BlockingSpscQueue<int, 3>> && kPinned<BlockingSpscQueue<int>>);
// The queue's lines and each side's parking start on lines of their own.
static_assert(alignof(BlockingSpscQueue<int, 3>) == kSpscQueueSpacing);
static_assert(sizeof(BlockingSpscQueue<int>) >= sizeof(SpscQueue<int>) + (2 * kSpscQueueSpacing));
#if defined(__x86_64__) && defined(__linux__)
// What the README says it adds there: two parkings of two lines each.
static_assert(sizeof(BlockingSpscQueue<int>) == sizeof(SpscQueue<int>) + 256);
static_assert(sizeof(BlockingSpscQueue<int, 1024>) == sizeof(SpscQueue<int, 1024>) + 256);
#endif

// A test's view of the sleeps: the blocking queue with a condition variable
// that counts the sleeps begun, and that gives an untimed sleep up after a
// bound far past any wake-up, recording that it did. A wake-up that is lost
// then shows as a flag the test reads, not as a test that hangs. Only one side
// sleeps at a time in the tests that read these.
std::atomic<int> g_parks{0};
std::atomic<bool> g_lost_wake{false};

class CountingCondVar {
 public:
  void wait(std::unique_lock<std::mutex>& lock) {
    g_parks.fetch_add(1, std::memory_order_relaxed);
    if (cv_.wait_for(lock, 20s) == std::cv_status::timeout) {
      g_lost_wake.store(true, std::memory_order_relaxed);
    }
  }
  template <class TimePoint>
  std::cv_status wait_until(std::unique_lock<std::mutex>& lock, const TimePoint& deadline) {
    g_parks.fetch_add(1, std::memory_order_relaxed);
    return cv_.wait_until(lock, deadline);
  }
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

struct CountingTypes : StdBlockingQueueTypes {
  using CondVar = CountingCondVar;
};

template <std::size_t N>
using Watched = BasicBlockingSpscQueue<int, N, std::allocator<int>, CountingTypes>;

class BlockingSpscQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_parks.store(0, std::memory_order_relaxed);
    g_lost_wake.store(false, std::memory_order_relaxed);
  }
};

// ---------------------------------------------------------------------------
// One thread.

TEST_F(BlockingSpscQueueTest, TryCallsKeepTheQueuesCapacityAndOrder) {
  BlockingSpscQueue<int, 3> fixed;
  BlockingSpscQueue<int> run_time{2};
  const auto fill_and_drain = [](auto& q) {
    const auto n = static_cast<int>(q.capacity());
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(i % 2 == 0 ? q.try_push(i) : q.try_emplace(i)) << i;
    }
    EXPECT_FALSE(q.try_push(99));  // full after capacity() pushes, not one fewer
    EXPECT_EQ(q.size(), q.capacity());
    int out = -1;
    ASSERT_TRUE(q.try_pop(out));
    EXPECT_EQ(out, 0);
    const std::array<int, 1> more{7};
    EXPECT_EQ(q.try_push_n(more.begin(), more.size()), 1U);
    std::vector<int> rest(q.capacity());
    EXPECT_EQ(q.try_pop_n(rest.begin(), rest.size()), q.capacity());
    EXPECT_EQ(rest.back(), 7);
    EXPECT_FALSE(q.try_consume([](int&) {}));
    EXPECT_EQ(q.front(), nullptr);
    EXPECT_EQ(q.try_pop(), std::nullopt);
    EXPECT_TRUE(q.empty());
  };
  fill_and_drain(fixed);
  fill_and_drain(run_time);
}

// A time-out that is up leaves the queue and the caller's element as they
// were, and a wait takes at least its time-out.
TEST_F(BlockingSpscQueueTest, TimedWaitGivesUpAfterItsTimeoutChangingNothing) {
  for (const auto timeout : {-5ms, 0ms, 30ms}) {
    SCOPED_TRACE(testing::Message() << timeout.count() << " ms");
    BlockingSpscQueue<std::unique_ptr<int>, 1> q;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.wait_pop_for(timeout).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);

    ASSERT_TRUE(q.try_push(std::make_unique<int>(1)));
    auto second = std::make_unique<int>(2);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.wait_push_for(std::move(second), timeout));
    EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
    ASSERT_NE(second, nullptr) << "a push that timed out moved its element";
    EXPECT_EQ(*second, 2);

    // What is there is taken at once, whatever the time-out.
    const auto first = q.wait_pop_for(timeout);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(**first, 1);
    EXPECT_TRUE(q.wait_push_for(std::move(second), timeout));
    EXPECT_EQ(q.size(), 1U);
  }
}

// A duration too long for the clock waits without a deadline rather than
// overflowing into one in the past, which would give up at once.
TEST_F(BlockingSpscQueueTest, TimeoutBeyondTheClocksRangeWaitsForItsRoom) {
  BlockingSpscQueue<int, 1> q;
  ASSERT_TRUE(q.try_push(5));
  std::thread consumer{[&q] {
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(q.wait_pop_for(std::chrono::hours::max()), std::optional<int>{5});
  }};
  EXPECT_TRUE(q.wait_push_for(6, std::chrono::hours::max() / 2));
  consumer.join();
  EXPECT_EQ(q.wait_pop_for(std::chrono::years::max()), std::optional<int>{6});
}

// A stop ends a wait, not a call that needs none.
TEST_F(BlockingSpscQueueTest, StopAlreadyRequestedEndsOnlyAWaitThatIsNeeded) {
  std::stop_source stop;
  stop.request_stop();
  BlockingSpscQueue<int, 1> q;
  EXPECT_FALSE(q.wait_pop(stop.get_token()).has_value());
  EXPECT_TRUE(q.wait_push(1, stop.get_token()));
  EXPECT_FALSE(q.wait_push(2, stop.get_token()));
  EXPECT_EQ(q.wait_pop(stop.get_token()), std::optional<int>{1});
}

// Moves throw while `fail` is set, so that a pop which moves its element out
// fails in the middle.
struct Fragile {
  static inline bool fail = false;
  int value;
  explicit Fragile(int v) : value{v} {}
  Fragile(const Fragile&) = default;
  Fragile(Fragile&& other) : value{other.value} {
    if (fail) {
      throw std::string{"planted"};
    }
  }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) = default;
  ~Fragile() = default;
};

// Every waiting pop that throws, in the callable or in the move out, leaves
// its element the oldest, for the next pop to take.
TEST_F(BlockingSpscQueueTest, WaitingPopThatThrowsLeavesItsElementTheOldest) {
  using Q = BlockingSpscQueue<Fragile>;
  const std::stop_source stop;
  const std::pair<const char*, void (*)(Q&, const std::stop_source&)> pops[] = {
      {"wait_consume",
       [](Q& q, const std::stop_source&) {
         q.wait_consume([](Fragile&) { throw std::string{"planted"}; });
       }},
      {"wait_pop", [](Q& q, const std::stop_source&) { (void)q.wait_pop(); }},
      {"wait_pop_for", [](Q& q, const std::stop_source&) { (void)q.wait_pop_for(1h); }},
      {"wait_pop (stop token)",
       [](Q& q, const std::stop_source& s) { (void)q.wait_pop(s.get_token()); }},
  };
  for (const auto& [name, pop] : pops) {
    Q q{2};
    q.wait_emplace(1);
    q.wait_emplace(2);
    Fragile::fail = true;
    EXPECT_THROW(pop(q, stop), std::string) << name;
    Fragile::fail = false;
    EXPECT_EQ(q.size(), 2U) << name;
    EXPECT_EQ(q.wait_pop().value, 1) << name;
    EXPECT_EQ(q.wait_pop().value, 2) << name;
  }
}

// ---------------------------------------------------------------------------
// A side asleep, and the call that must wake it.

enum class Sleeper { kConsumer, kProducer };

struct WakeCase {
  const char* name;
  Sleeper sleeper;
  // The sleeping side's call: a consumer's returns what it took, a producer's
  // pushes 2 into a full queue holding 1 and returns 0.
  int (*sleep)(Watched<1>& q, std::stop_token stop);
  // The other side's call that makes the element (pushing 7) or the room
  // (taking the 1).
  void (*wake)(Watched<1>& q);
};

void push_one(Watched<1>& q) {
  const std::array<int, 1> seven{7};
  ASSERT_EQ(q.try_push_n(seven.begin(), 1), 1U);
}
void pop_n_one(Watched<1>& q) {
  std::array<int, 1> out{};
  ASSERT_EQ(q.try_pop_n(out.begin(), 1), 1U);
  ASSERT_EQ(out[0], 1);
}

const WakeCase kWakeCases[] = {
    // The consumer asleep on empty, woken by each producer call.
    {"try_push wakes wait_pop", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) { return q.wait_pop(); },
     [](Watched<1>& q) { ASSERT_TRUE(q.try_push(7)); }},
    {"try_emplace wakes wait_consume", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) {
       int got = 0;
       q.wait_consume([&got](int& v) { got = v; });
       return got;
     },
     [](Watched<1>& q) { ASSERT_TRUE(q.try_emplace(7)); }},
    {"try_push_n wakes wait_pop_for", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) { return q.wait_pop_for(1h).value_or(-1); }, push_one},
    {"wait_push wakes wait_pop (stop token)", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token stop) { return q.wait_pop(stop).value_or(-1); },
     [](Watched<1>& q) { q.wait_push(7); }},
    {"wait_emplace wakes wait_pop", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) { return q.wait_pop(); },
     [](Watched<1>& q) { q.wait_emplace(7); }},
    {"wait_push_for wakes wait_pop", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) { return q.wait_pop(); },
     [](Watched<1>& q) { ASSERT_TRUE(q.wait_push_for(7, 1h)); }},
    {"wait_push (stop token) wakes wait_pop", Sleeper::kConsumer,
     [](Watched<1>& q, std::stop_token) { return q.wait_pop(); },
     [](Watched<1>& q) { ASSERT_TRUE(q.wait_push(7, std::stop_token{})); }},
    // The producer asleep on full, woken by each consumer call.
    {"try_pop wakes wait_push", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_push(2);
       return 0;
     },
     [](Watched<1>& q) {
       int out = 0;
       ASSERT_TRUE(q.try_pop(out));
     }},
    {"try_consume wakes wait_emplace", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_emplace(2);
       return 0;
     },
     [](Watched<1>& q) { ASSERT_TRUE(q.try_consume([](int&) {})); }},
    {"try_pop_n wakes wait_push_for", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) { return q.wait_push_for(2, 1h) ? 0 : -1; }, pop_n_one},
    {"wait_pop wakes wait_push (stop token)", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token stop) { return q.wait_push(2, stop) ? 0 : -1; },
     [](Watched<1>& q) { ASSERT_EQ(q.wait_pop(), 1); }},
    {"front and pop wake wait_push", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_push(2);
       return 0;
     },
     [](Watched<1>& q) {
       const int* oldest = q.front();
       ASSERT_TRUE(oldest != nullptr && *oldest == 1);
       q.pop();
     }},
    {"try_pop by value wakes wait_emplace", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_emplace(2);
       return 0;
     },
     [](Watched<1>& q) { ASSERT_EQ(q.try_pop(), std::optional<int>{1}); }},
    {"wait_consume wakes wait_push", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_push(2);
       return 0;
     },
     [](Watched<1>& q) { q.wait_consume([](int&) {}); }},
    {"wait_pop_for wakes wait_push", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_push(2);
       return 0;
     },
     [](Watched<1>& q) { ASSERT_EQ(q.wait_pop_for(1h), std::optional<int>{1}); }},
    {"wait_pop (stop token) wakes wait_push", Sleeper::kProducer,
     [](Watched<1>& q, std::stop_token) {
       q.wait_push(2);
       return 0;
     },
     [](Watched<1>& q) { ASSERT_EQ(q.wait_pop(std::stop_token{}), std::optional<int>{1}); }},
};

class BlockingSpscQueueWakeTest : public BlockingSpscQueueTest,
                                  public ::testing::WithParamInterface<WakeCase> {};

// The sleeper is seen to sleep before the waking call is made, so each case
// proves the wake, not a spin that found the element in time.
TEST_P(BlockingSpscQueueWakeTest, SleeperIsWokenByTheCallThatServesIt) {
  const WakeCase& c = GetParam();
  Watched<1> q;
  if (c.sleeper == Sleeper::kProducer) {
    ASSERT_TRUE(q.try_push(1));
  }
  std::atomic<int> result{-2};
  std::stop_source stop;
  std::thread sleeper{
      [&] { result.store(c.sleep(q, stop.get_token()), std::memory_order_release); }};
  const bool slept = test::eventually([] { return g_parks.load(std::memory_order_relaxed) > 0; });
  EXPECT_TRUE(slept) << c.name << ": the sleeping side never slept";
  c.wake(q);
  const bool woke = test::eventually([&] { return result.load(std::memory_order_acquire) != -2; });
  sleeper.join();
  EXPECT_TRUE(woke) << c.name << ": the sleeper was not woken";
  EXPECT_FALSE(g_lost_wake.load(std::memory_order_relaxed))
      << c.name << ": the sleeper slept out its bound, its wake-up lost";
  if (c.sleeper == Sleeper::kConsumer) {
    EXPECT_EQ(result.load(std::memory_order_relaxed), 7) << c.name;
    EXPECT_TRUE(q.empty());
  } else {
    EXPECT_EQ(result.load(std::memory_order_relaxed), 0) << c.name;
    EXPECT_EQ(q.wait_pop(), 2) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCall, BlockingSpscQueueWakeTest, ::testing::ValuesIn(kWakeCases),
                         [](const ::testing::TestParamInfo<WakeCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
                               ch = '_';
                             }
                           }
                           return name;
                         });

// A stop request wakes a side asleep in its stoppable wait, which returns
// having changed nothing.
TEST_F(BlockingSpscQueueTest, StopRequestWakesASleepingSide) {
  for (const Sleeper side : {Sleeper::kConsumer, Sleeper::kProducer}) {
    const char* name = side == Sleeper::kConsumer ? "wait_pop" : "wait_push";
    SetUp();
    Watched<1> q;
    if (side == Sleeper::kProducer) {
      ASSERT_TRUE(q.try_push(1));
    }
    std::stop_source stop;
    std::atomic<int> result{-2};
    std::thread sleeper{[&] {
      const bool done = side == Sleeper::kConsumer ? q.wait_pop(stop.get_token()).has_value()
                                                   : q.wait_push(2, stop.get_token());
      result.store(done ? 1 : 0, std::memory_order_release);
    }};
    EXPECT_TRUE(test::eventually([] { return g_parks.load(std::memory_order_relaxed) > 0; }))
        << name << " never slept";
    stop.request_stop();
    const bool woke =
        test::eventually([&] { return result.load(std::memory_order_acquire) != -2; });
    sleeper.join();
    EXPECT_TRUE(woke) << name << " was not woken by the stop";
    EXPECT_FALSE(g_lost_wake.load(std::memory_order_relaxed))
        << name << " slept out its bound: the stop did not wake it";
    EXPECT_EQ(result.load(std::memory_order_relaxed), 0) << name << " returned as if served";
    EXPECT_EQ(q.size(), side == Sleeper::kConsumer ? 0U : 1U) << name << " changed the queue";
  }
}

// ---------------------------------------------------------------------------
// Two threads, both waiting.

// An element whose two words must agree: one made of two elements, or read
// before its construction ended, does not.
struct Numbered {
  std::uint64_t seq;
  std::uint64_t check;
  explicit Numbered(std::uint64_t n) : seq{n}, check{~n * 0x9e3779b97f4a7c15U} {}
  [[nodiscard]] bool is(std::uint64_t n) const { return seq == n && check == Numbered{n}.check; }
};

// How many elements each capacity's run passes: NORVANE_BLOCKING_STRESS, if
// set (make stress sets ten million), or a count that keeps make test short. At
// these capacities most elements are a hand-over between the two threads, and
// beside make test's builds each hand-over can wait for a processor: tens of
// microseconds an element on two busy CPUs, so the count stays small there in
// every build.
std::uint64_t stress_count() {
  if (const char* n = std::getenv("NORVANE_BLOCKING_STRESS")) {  // NOLINT(concurrency-mt-unsafe)
    return std::strtoull(n, nullptr, 10);
  }
  return test::kSanitizedBuild ? 60'000 : 100'000;
}

// The producer passes 0 to count - 1 by every push call, the consumer takes them
// by every pop call and checks each. Either side now and then stops for a burst
// of calls without pausing or for a pause long enough for the other to fall
// asleep. A watchdog fails the test by name, and ends the program, when neither
// side has moved for 20 s: a wait that never returns.
template <class Queue>
void pass_waiting(Queue& q, std::uint64_t count, const char* name) {
  std::atomic<std::uint64_t> pushed{0};
  std::atomic<std::uint64_t> popped{0};
  std::atomic<bool> done{false};
  const std::stop_source never;  // a token no one stops: the stoppable calls' normal path
  std::thread producer{[&] {
    test::Dice dice{0x2545f4914f6cdd1dU};
    for (std::uint64_t i = 0; i < count; pushed.store(++i, std::memory_order_relaxed)) {
      if (dice.roll(4096) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(dice.roll(300)));
      }
      switch (dice.roll(6)) {
        case 0: q.wait_push(Numbered{i}); break;
        case 1: q.wait_emplace(i); break;
        case 2: {
          const Numbered one{i};
          q.wait_push(one);
          break;
        }
        case 3:
          while (!q.wait_push_for(Numbered{i}, std::chrono::microseconds(dice.roll(50)))) {
          }
          break;
        case 4: (void)q.wait_push(Numbered{i}, never.get_token()); break;
        default:
          while (!q.try_push(Numbered{i})) {
            std::this_thread::yield();
          }
          break;
      }
    }
  }};
  std::thread watchdog{[&] {
    std::uint64_t last = 0;
    auto still_since = std::chrono::steady_clock::now();
    while (!done.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(10ms);
      const std::uint64_t now =
          pushed.load(std::memory_order_relaxed) + popped.load(std::memory_order_relaxed);
      if (now != last) {
        last = now;
        still_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - still_since > 20s) {
        std::fprintf(stderr,
                     "%s: a wait never returned: %llu pushed, %llu popped of %llu, "
                     "neither side has moved for 20 s\n",
                     name, static_cast<unsigned long long>(pushed.load()),
                     static_cast<unsigned long long>(popped.load()),
                     static_cast<unsigned long long>(count));
        std::abort();
      }
    }
  }};
  test::Dice dice{0x9e3779b97f4a7c15U};
  std::string wrong;
  for (std::uint64_t i = 0; i < count && wrong.empty();
       popped.store(++i, std::memory_order_relaxed)) {
    if (dice.roll(4096) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(dice.roll(300)));
    }
    std::optional<Numbered> got;
    switch (dice.roll(5)) {
      case 0: got = q.wait_pop(); break;
      case 1: q.wait_consume([&got](Numbered& n) { got = n; }); break;
      case 2:
        while (!(got = q.wait_pop_for(std::chrono::microseconds(dice.roll(50))))) {
        }
        break;
      case 3: got = q.wait_pop(never.get_token()); break;
      default:
        got.emplace(0);
        while (!q.try_pop(*got)) {
          std::this_thread::yield();
        }
        break;
    }
    if (!got->is(i)) {
      wrong = "element " + std::to_string(i) + " came as " + std::to_string(got->seq);
    }
  }
  if (!wrong.empty()) {
    // Lets the producer finish its pushes, whatever they are.
    while (pushed.load(std::memory_order_relaxed) < count) {
      (void)q.wait_pop_for(1ms);
    }
  }
  producer.join();
  done.store(true, std::memory_order_release);
  watchdog.join();
  EXPECT_EQ(wrong, "") << name;
  EXPECT_TRUE(q.empty()) << name << ": left over after every element came";
}

TEST_F(BlockingSpscQueueTest, BothSidesWaitingPassEveryElementInOrder) {
  const std::uint64_t count = stress_count();
  const auto start = std::chrono::steady_clock::now();
  {
    BlockingSpscQueue<Numbered, 1> q;
    pass_waiting(q, count, "fixed capacity 1");
  }
  {
    BlockingSpscQueue<Numbered> q{2};
    pass_waiting(q, count, "run-time capacity 2");
  }
  {
    BlockingSpscQueue<Numbered, 3> q;
    pass_waiting(q, count, "fixed capacity 3");
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("3 x %llu elements passed in %.1f s\n", static_cast<unsigned long long>(count),
              took.count());
}

}  // namespace
}  // namespace norvane
