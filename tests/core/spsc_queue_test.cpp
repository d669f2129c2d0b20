#include <norvane/spsc_queue.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/build.hpp"
#include "support/dice.hpp"
#include "support/wait.hpp"

#if __has_include(<sys/mman.h>) && __has_include(<sys/wait.h>) && __has_include(<unistd.h>)
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#define NORVANE_TEST_POSIX 1
#else
#define NORVANE_TEST_POSIX 0
#endif

namespace norvane {
namespace {

// What the tests' elements and allocators throw when they are told to.
struct Planted {};

// An element that counts the live objects of its type, has no default
// constructor, and throws when told to: on the construction (from an int, by
// copy or by move) or the assignment that a countdown reaches. A moved-from
// element holds kMovedFrom; a move that throws leaves its source alone.
class Tracked {
 public:
  static constexpr int kMovedFrom = -1;
  static inline int live = 0;
  // Constructions that succeeded since reset().
  static inline int constructions = 0;
  // k: the k-th construction (assignment) from now throws; 0: none does.
  static inline int construction_fault = 0;
  static inline int assignment_fault = 0;

  static void reset() {
    live = 0;
    constructions = 0;
    construction_fault = 0;
    assignment_fault = 0;
  }

  explicit Tracked(int v) : value{v} { admit(); }
  Tracked(const Tracked& other) : value{other.value} { admit(); }
  Tracked(Tracked&& other) : value{other.value} {
    admit();
    other.value = kMovedFrom;
  }
  Tracked& operator=(const Tracked& other) {
    fault(assignment_fault);
    value = other.value;
    return *this;
  }
  Tracked& operator=(Tracked&& other) {
    fault(assignment_fault);
    value = other.value;
    other.value = kMovedFrom;
    return *this;
  }
  ~Tracked() { --live; }

  int value;

 private:
  static void fault(int& countdown) {
    if (countdown > 0 && --countdown == 0) {
      throw Planted{};
    }
  }
  static void admit() {
    fault(construction_fault);
    ++live;
    ++constructions;
  }
};

// Every element a test makes, in a queue or not, is gone by its end.
class SpscQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::reset(); }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "elements left alive"; }
};

// ---------------------------------------------------------------------------
// What the types promise.

using FixedInts = SpscQueue<int, 3>;
using RunTimeInts = SpscQueue<int>;

template <class Q>
constexpr bool kNotCopyableOrMovable =
    !std::is_copy_constructible_v<Q> && !std::is_move_constructible_v<Q> &&
    !std::is_copy_assignable_v<Q> && !std::is_move_assignable_v<Q>;
static_assert(kNotCopyableOrMovable<FixedInts> && kNotCopyableOrMovable<RunTimeInts>);

// Each side's line and the slots start on lines of their own.
static_assert(alignof(FixedInts) == kSpscQueueSpacing && alignof(RunTimeInts) == kSpscQueueSpacing);
static_assert(std::is_nothrow_default_constructible_v<FixedInts>);
static_assert(!std::is_default_constructible_v<RunTimeInts>);

// The memory the README states: the capacity rounded up to a power of two in
// slots, and a line for each side; the run-time form a third line instead of
// the slots, which it allocates.
static_assert(sizeof(SpscQueue<std::uint64_t, 1024>) == (2 * kSpscQueueSpacing) + (1024 * 8));
static_assert(sizeof(SpscQueue<std::uint64_t, 1000>) == sizeof(SpscQueue<std::uint64_t, 1024>));
static_assert(sizeof(SpscQueue<std::uint64_t>) == 3 * kSpscQueueSpacing);

// A call is noexcept exactly where the element's operations it uses are.
template <class Q, class T>
constexpr bool kPushCopyNothrow = noexcept(std::declval<Q&>().try_push(std::declval<const T&>()));
template <class Q, class T>
constexpr bool kPushMoveNothrow = noexcept(std::declval<Q&>().try_push(std::declval<T&&>()));
template <class Q, class T>
constexpr bool kEmplaceNothrow = noexcept(std::declval<Q&>().try_emplace(std::declval<T&&>()));
template <class Q, class T>
constexpr bool kPopNothrow = noexcept(std::declval<Q&>().try_pop(std::declval<T&>()));
template <class Q>
constexpr bool kPopValueNothrow = noexcept(std::declval<Q&>().try_pop());
// The bulk calls follow the iterator's operations too.
template <class Q, class It>
constexpr bool kPushNNothrow = noexcept(std::declval<Q&>().try_push_n(std::declval<It>(), 1));
template <class Q, class Out>
constexpr bool kPopNNothrow = noexcept(std::declval<Q&>().try_pop_n(std::declval<Out>(), 1));

// Callables for try_consume, named: C++17 has no lambda in an unevaluated operand.
struct IntSink {
  void operator()(int& /*unused*/) const {}
};
struct NothrowIntSink {
  void operator()(int& /*unused*/) const noexcept {}
};
using IntInserter = std::back_insert_iterator<std::vector<int>>;

template <class Q>
constexpr bool kIntCallsNothrow =
    kPushCopyNothrow<Q, int> && kPushMoveNothrow<Q, int> && kEmplaceNothrow<Q, int> &&
    kPopNothrow<Q, int> && kPopValueNothrow<Q> &&
    noexcept(std::declval<Q&>().try_consume(NothrowIntSink{})) && kPushNNothrow<Q, const int*> &&
    kPopNNothrow<Q, int*> && noexcept(std::declval<Q&>().front()) &&
    noexcept(std::declval<Q&>().pop()) && noexcept(std::declval<const Q&>().size()) &&
    noexcept(std::declval<const Q&>().empty()) && noexcept(std::declval<const Q&>().capacity());
static_assert(kIntCallsNothrow<FixedInts> && kIntCallsNothrow<RunTimeInts>);
// A callable that may throw makes try_consume one that may; an iterator whose
// write may throw (push_back allocates) makes try_pop_n one that may.
static_assert(!noexcept(std::declval<FixedInts&>().try_consume(IntSink{})));
static_assert(!kPopNNothrow<FixedInts, IntInserter> && !kPopNNothrow<RunTimeInts, IntInserter>);

template <class Q>
constexpr bool kTrackedCallsMayThrow =
    !kPushCopyNothrow<Q, Tracked> && !kPushMoveNothrow<Q, Tracked> &&
    !noexcept(std::declval<Q&>().try_emplace(1)) && !kPopNothrow<Q, Tracked> &&
    !kPopValueNothrow<Q> && !kPushNNothrow<Q, const Tracked*> && !kPopNNothrow<Q, Tracked*>;
static_assert(kTrackedCallsMayThrow<SpscQueue<Tracked, 3>> &&
              kTrackedCallsMayThrow<SpscQueue<Tracked>>);

// Copies quietly, may throw when moved: each push follows its own operation.
struct ThrowingMove {
  ThrowingMove() = default;
  ThrowingMove(const ThrowingMove&) noexcept = default;
  ThrowingMove(ThrowingMove&&) noexcept(false) {}
  ThrowingMove& operator=(const ThrowingMove&) noexcept = default;
  ThrowingMove& operator=(ThrowingMove&&) noexcept(false) { return *this; }
  ~ThrowingMove() = default;
};
static_assert(kPushCopyNothrow<SpscQueue<ThrowingMove, 2>, ThrowingMove> &&
              !kPushMoveNothrow<SpscQueue<ThrowingMove, 2>, ThrowingMove> &&
              !kPopNothrow<SpscQueue<ThrowingMove, 2>, ThrowingMove>);

// ---------------------------------------------------------------------------
// The same behaviour at every capacity, fixed and run-time.

template <std::size_t N, bool RunTime>
struct Kind {
  static constexpr std::size_t kCapacity = N;
  static constexpr bool kRunTime = RunTime;
  using Queue = std::conditional_t<RunTime, SpscQueue<Tracked>, SpscQueue<Tracked, N>>;
  static std::unique_ptr<Queue> make() {
    if constexpr (RunTime) {
      return std::make_unique<Queue>(N);
    } else {
      return std::make_unique<Queue>();
    }
  }
};

struct KindName {
  template <class K>
  static std::string GetName(int /*index*/) {
    return (K::kRunTime ? "RunTime" : "Fixed") + std::to_string(K::kCapacity);
  }
};

template <class K>
class SpscQueueKindTest : public SpscQueueTest {};
using Kinds = ::testing::Types<Kind<1, false>, Kind<3, false>, Kind<1024, false>, Kind<1, true>,
                               Kind<3, true>, Kind<1024, true>>;
TYPED_TEST_SUITE(SpscQueueKindTest, Kinds, KindName);

TYPED_TEST(SpscQueueKindTest, FullAfterCapacityPushes) {
  const auto queue = TypeParam::make();
  constexpr std::size_t kN = TypeParam::kCapacity;
  EXPECT_EQ(queue->capacity(), kN);
  EXPECT_TRUE(queue->empty());
  EXPECT_EQ(queue->size(), 0U);

  // Every slot up to the capacity is usable: full after N pushes, not N - 1.
  for (std::size_t i = 0; i < kN; ++i) {
    const Tracked copied{static_cast<int>(i)};
    const bool pushed = i % 3 == 0   ? queue->try_push(copied)
                        : i % 3 == 1 ? queue->try_push(Tracked{static_cast<int>(i)})
                                     : queue->try_emplace(static_cast<int>(i));
    ASSERT_TRUE(pushed) << "push " << i << " of " << kN;
    ASSERT_EQ(queue->size(), i + 1);
    ASSERT_FALSE(queue->empty());
  }
  EXPECT_EQ(Tracked::live, static_cast<int>(kN));

  // Full: every push says so, constructs nothing, and leaves its argument alone.
  Tracked rejected{99};
  const std::array<Tracked, 2> more{Tracked{100}, Tracked{101}};
  const int made = Tracked::constructions;
  EXPECT_FALSE(queue->try_push(std::as_const(rejected)));
  EXPECT_FALSE(queue->try_push(std::move(rejected)));
  EXPECT_EQ(rejected.value, 99);  // not moved from
  EXPECT_FALSE(queue->try_emplace(7));
  EXPECT_EQ(queue->try_push_n(more.begin(), more.size()), 0U);
  EXPECT_EQ(Tracked::constructions, made);
  EXPECT_EQ(queue->size(), kN);

  // One pop frees exactly one slot.
  Tracked out{-2};
  ASSERT_TRUE(queue->try_pop(out));
  EXPECT_EQ(out.value, 0);
  EXPECT_EQ(Tracked::live, static_cast<int>(kN - 1 + 4));  // the queue's, rejected, more, out
  EXPECT_TRUE(queue->try_push(std::move(rejected)));
  EXPECT_FALSE(queue->try_emplace(7));
  EXPECT_EQ(queue->size(), kN);
}

TYPED_TEST(SpscQueueKindTest, FirstInFirstOutAcrossManyWraps) {
  constexpr std::size_t kN = TypeParam::kCapacity;
  auto queue = TypeParam::make();
  // Batches from one element to more than the queue holds, in and out in every
  // pairing, so that the counters pass the end of the slots in every phase; each
  // way of pushing meets each way of popping.
  const std::array<std::size_t, 4> batches{1, 2, kN, kN + 1};
  std::size_t pushed = 0;
  std::size_t popped = 0;
  const auto held = [&] { return static_cast<int>(pushed - popped); };
  std::vector<Tracked> staged;
  std::vector<Tracked> got;
  for (std::size_t round = 0; round < 96 || popped < 100 * kN; ++round) {
    const std::size_t in = batches[round % 4];
    const std::size_t room = kN - (pushed - popped);
    if ((round / 16) % 2 == 0) {
      for (std::size_t k = 0; k < in; ++k) {
        staged.emplace_back(static_cast<int>(pushed + k));
      }
      ASSERT_EQ(queue->try_push_n(staged.begin(), in), std::min(in, room));
      pushed += std::min(in, room);
      staged.clear();
    } else {
      for (std::size_t k = 0; k < in && queue->try_emplace(static_cast<int>(pushed)); ++k) {
        ++pushed;
      }
      ASSERT_EQ(pushed - popped, std::min(kN, kN - room + in));
    }
    ASSERT_EQ(Tracked::live, held());
    ASSERT_EQ(queue->size(), pushed - popped);

    const std::size_t out = batches[(round / 4) % 4];
    switch ((round / 32) % 5) {
      case 0: {
        const std::size_t n = queue->try_pop_n(std::back_inserter(got), out);
        ASSERT_EQ(n, std::min<std::size_t>(out, static_cast<std::size_t>(held())));
        for (const Tracked& t : got) {
          ASSERT_EQ(t.value, static_cast<int>(popped++));
        }
        ASSERT_EQ(Tracked::live, held() + static_cast<int>(n));  // the popped are in `got`
        got.clear();
        break;
      }
      case 1:
        for (std::size_t k = 0; k < out; ++k) {
          Tracked value{-2};
          if (!queue->try_pop(value)) {
            ASSERT_EQ(held(), 0);
            ASSERT_EQ(value.value, -2);
            break;
          }
          ASSERT_EQ(value.value, static_cast<int>(popped++));
          ASSERT_EQ(Tracked::live, held() + 1);  // the queue's and `value`
        }
        break;
      case 2:
        for (std::size_t k = 0; k < out; ++k) {
          const std::optional<Tracked> value = queue->try_pop();
          if (!value) {
            ASSERT_EQ(held(), 0);
            break;
          }
          ASSERT_EQ(value->value, static_cast<int>(popped++));
          ASSERT_EQ(Tracked::live, held() + 1);  // the queue's and `value`
        }
        break;
      case 3:
        for (std::size_t k = 0; k < out; ++k) {
          Tracked* oldest = queue->front();
          if (oldest == nullptr) {
            ASSERT_EQ(held(), 0);
            break;
          }
          ASSERT_EQ(oldest->value, static_cast<int>(popped));
          ASSERT_EQ(queue->front(), oldest);  // a look takes nothing
          ASSERT_EQ(Tracked::live, held());
          queue->pop();
          ++popped;
          ASSERT_EQ(Tracked::live, held());
        }
        break;
      default:
        for (std::size_t k = 0; k < out; ++k) {
          const bool consumed = queue->try_consume([&](Tracked& t) {
            EXPECT_EQ(t.value, static_cast<int>(popped));
            EXPECT_EQ(Tracked::live, held());
          });
          if (!consumed) {
            ASSERT_EQ(held(), 0);
            break;
          }
          ++popped;
          ASSERT_EQ(Tracked::live, held());
        }
        break;
    }
    ASSERT_EQ(queue->size(), pushed - popped);
    ASSERT_EQ(queue->empty(), pushed == popped);
  }

  // Far past the end of its slots, holding some: the queue destroys exactly
  // those it holds when it is destroyed.
  if (pushed == popped) {
    ASSERT_TRUE(queue->try_emplace(0));
    ++pushed;
  }
  ASSERT_EQ(Tracked::live, held());
  queue.reset();
  EXPECT_EQ(Tracked::live, 0);
}

// ---------------------------------------------------------------------------
// Elements that cannot be copied, and exceptions.

template <class Q>
void pass_unique_pointers(Q& queue) {
  ASSERT_EQ(queue.capacity(), 3U);
  auto first = std::make_unique<int>(1);
  ASSERT_TRUE(queue.try_push(std::move(first)));
  EXPECT_EQ(first, nullptr);
  ASSERT_TRUE(queue.try_emplace(new int{2}));  // NOLINT(cppcoreguidelines-owning-memory)

  // Room for one of two: the first is moved in, the second stays the caller's.
  std::array<std::unique_ptr<int>, 2> batch{std::make_unique<int>(3), std::make_unique<int>(4)};
  EXPECT_EQ(queue.try_push_n(std::make_move_iterator(batch.begin()), batch.size()), 1U);
  EXPECT_EQ(batch[0], nullptr);
  ASSERT_NE(batch[1], nullptr);
  EXPECT_EQ(*batch[1], 4);

  auto rejected = std::make_unique<int>(5);
  EXPECT_FALSE(queue.try_push(std::move(rejected)));
  ASSERT_NE(rejected, nullptr);  // a full queue does not move from its argument
  EXPECT_EQ(*rejected, 5);

  std::unique_ptr<int> out;
  ASSERT_TRUE(queue.try_pop(out));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(*out, 1);
  EXPECT_TRUE(queue.try_consume([](std::unique_ptr<int>& p) { EXPECT_EQ(*p, 2); }));
  std::vector<std::unique_ptr<int>> rest;
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(rest), 5), 1U);
  ASSERT_EQ(rest.size(), 1U);
  EXPECT_EQ(*rest[0], 3);
  EXPECT_TRUE(queue.empty());
  // One left in the queue for its destructor: the sanitizer builds see a leak.
  ASSERT_TRUE(queue.try_push(std::move(rejected)));
}

TEST_F(SpscQueueTest, HoldsMoveOnlyElements) {
  {
    SCOPED_TRACE("fixed");
    SpscQueue<std::unique_ptr<int>, 3> fixed;
    pass_unique_pointers(fixed);
  }
  {
    SCOPED_TRACE("run-time");
    SpscQueue<std::unique_ptr<int>> run_time{3};
    pass_unique_pointers(run_time);
  }
}

TEST_F(SpscQueueTest, PushThatThrowsLeavesTheQueueAsItWas) {
  using Queue = SpscQueue<Tracked, 3>;
  struct Case {
    const char* name;
    bool (*push)(Queue&, Tracked&);
  };
  const std::array<Case, 3> cases{{
      {"copy", [](Queue& q, Tracked& arg) { return q.try_push(std::as_const(arg)); }},
      {"move", [](Queue& q, Tracked& arg) { return q.try_push(std::move(arg)); }},
      {"emplace", [](Queue& q, Tracked& arg) { return q.try_emplace(arg.value); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    // One short of full, the next push at the end of the slots: 2 and 3 held.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(queue.try_emplace(i));
    }
    ASSERT_TRUE(queue.try_consume([](Tracked&) {}));
    ASSERT_TRUE(queue.try_consume([](Tracked&) {}));
    ASSERT_TRUE(queue.try_emplace(3));
    Tracked arg{4};
    Tracked::construction_fault = 1;
    EXPECT_THROW((void)c.push(queue, arg), Planted);
    EXPECT_EQ(queue.size(), 2U);
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(arg.value, 4);

    // The slot is free again: the next push takes it and fills the queue.
    ASSERT_TRUE(c.push(queue, arg));
    EXPECT_FALSE(queue.try_emplace(9));
    for (int want = 2; want <= 4; ++want) {
      Tracked out{-2};
      ASSERT_TRUE(queue.try_pop(out));
      EXPECT_EQ(out.value, want);
    }
    EXPECT_TRUE(queue.empty());
  }
}

TEST_F(SpscQueueTest, PopThatThrowsLeavesItsElementTheOldest) {
  SpscQueue<Tracked> queue{3};
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(queue.try_emplace(i));
  }

  Tracked out{0};
  Tracked::assignment_fault = 1;
  EXPECT_THROW((void)queue.try_pop(out), Planted);
  EXPECT_EQ(out.value, 0);
  EXPECT_EQ(queue.size(), 3U);
  EXPECT_EQ(Tracked::live, 4);

  EXPECT_THROW((void)queue.try_consume([](Tracked& t) {
    EXPECT_EQ(t.value, 1);
    throw Planted{};
  }),
               Planted);
  EXPECT_EQ(queue.size(), 3U);
  EXPECT_EQ(Tracked::live, 4);

  // The first assignment throws: nothing is popped.
  std::vector<Tracked> outs(3, Tracked{0});
  Tracked::assignment_fault = 1;
  EXPECT_THROW((void)queue.try_pop_n(outs.begin(), outs.size()), Planted);
  EXPECT_EQ(outs[0].value, 0);
  EXPECT_EQ(queue.size(), 3U);
  EXPECT_FALSE(queue.try_emplace(4));

  // The second one throws: the first element stays popped, and its slot is the
  // producer's again.
  Tracked::assignment_fault = 2;
  EXPECT_THROW((void)queue.try_pop_n(outs.begin(), outs.size()), Planted);
  EXPECT_EQ(outs[0].value, 1);
  EXPECT_EQ(outs[1].value, 0);
  EXPECT_EQ(queue.size(), 2U);
  EXPECT_EQ(Tracked::live, 2 + 3 + 1);
  ASSERT_TRUE(queue.try_emplace(4));
  EXPECT_FALSE(queue.try_emplace(5));

  for (int want = 2; want <= 4; ++want) {
    EXPECT_TRUE(queue.try_consume([want](Tracked& t) { EXPECT_EQ(t.value, want); }));
  }
  EXPECT_TRUE(queue.empty());
}

TEST_F(SpscQueueTest, PushNThatThrowsKeepsThoseBeforeIt) {
  SpscQueue<Tracked> queue{5};
  std::vector<Tracked> source;
  for (int i = 1; i <= 4; ++i) {
    source.emplace_back(i);
  }
  Tracked::construction_fault = 3;
  EXPECT_THROW((void)queue.try_push_n(source.begin(), source.size()), Planted);
  EXPECT_EQ(queue.size(), 2U);
  EXPECT_EQ(Tracked::live, 4 + 2);

  // Those two are published, and the next bulk push goes after them.
  EXPECT_EQ(queue.try_push_n(source.begin(), source.size()), 3U);
  std::vector<Tracked> got;
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(got), 9), 5U);
  ASSERT_EQ(got.size(), 5U);
  const std::array<int, 5> want{1, 2, 1, 2, 3};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(got[k].value, want[k]) << "element " << k;
  }
}

// ---------------------------------------------------------------------------
// Bulk calls.

// An input iterator, no more, that counts what is asked of it.
struct IteratorUse {
  int reads = 0;
  int steps = 0;
};
class CountingInput {
 public:
  using value_type = int;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  CountingInput(const int* at, IteratorUse& use) : at_{at}, use_{&use} {}
  const int& operator*() const {
    ++use_->reads;
    return *at_;
  }
  CountingInput& operator++() {
    ++use_->steps;
    ++at_;
    return *this;
  }
  void operator++(int) { ++*this; }
  const int* at() const { return at_; }

 private:
  const int* at_;
  IteratorUse* use_;
};
#if __cplusplus >= 202002L
static_assert(std::input_iterator<CountingInput> && !std::forward_iterator<CountingInput>);
#endif

TEST_F(SpscQueueTest, PushNReadsEachElementOnceInOrderAsCopyNDoes) {
  struct Case {
    std::size_t room;
    std::size_t count;
    std::size_t pushed;
  };
  // Read n, step n - 1 times: never past the last one pushed, as std::copy_n.
  const std::array<Case, 6> cases{{
      {3, 0, 0},
      {3, 1, 1},
      {3, 2, 2},
      {3, 3, 3},
      {3, 5, 3},
      {0, 2, 0},
  }};
  const std::array<int, 5> values{10, 11, 12, 13, 14};
  for (const Case& c : cases) {
    SCOPED_TRACE("room " + std::to_string(c.room) + ", count " + std::to_string(c.count));
    SpscQueue<Tracked, 4> queue;
    for (std::size_t k = c.room; k < 4; ++k) {
      ASSERT_TRUE(queue.try_emplace(-1));
    }
    IteratorUse use;
    const CountingInput first{values.data(), use};
    EXPECT_EQ(queue.try_push_n(first, c.count), c.pushed);
    EXPECT_EQ(use.reads, static_cast<int>(c.pushed));
    EXPECT_EQ(use.steps, c.pushed == 0 ? 0 : static_cast<int>(c.pushed) - 1);
    EXPECT_EQ(first.at(), values.data());  // the caller's iterator stays where it was
    EXPECT_EQ(queue.size(), 4 - c.room + c.pushed);

    for (std::size_t k = c.room; k < 4; ++k) {
      ASSERT_TRUE(queue.try_consume([](Tracked&) {}));
    }
    for (std::size_t k = 0; k < c.pushed; ++k) {
      EXPECT_TRUE(queue.try_consume([&](Tracked& t) { EXPECT_EQ(t.value, values.at(k)); }));
    }
    EXPECT_TRUE(queue.empty());
  }
}

TEST_F(SpscQueueTest, PopNTakesUpToCountOldestFirst) {
  SpscQueue<Tracked, 5> queue;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(queue.try_emplace(i));
  }
  std::vector<Tracked> got;
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(got), 0), 0U);
  EXPECT_EQ(queue.size(), 5U);
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(got), 2), 2U);
  EXPECT_EQ(queue.size(), 3U);
  EXPECT_EQ(Tracked::live, 5);
  // More than it holds: what it holds, and a count that says so.
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(got), 9), 3U);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(Tracked::live, 5);
  ASSERT_EQ(got.size(), 5U);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].value, static_cast<int>(k));
  }
  EXPECT_EQ(queue.try_pop_n(std::back_inserter(got), 1), 0U);
  EXPECT_EQ(got.size(), 5U);
}

// ---------------------------------------------------------------------------
// Construction, allocation and layout.

// "kind: message" of what constructing a queue of `capacity` Ts throws.
template <class T>
std::string construction_error(std::size_t capacity) {
  try {
    const SpscQueue<T> queue{capacity};
  } catch (const std::invalid_argument& e) {
    return std::string{"invalid_argument: "} + e.what();
  } catch (const std::length_error& e) {
    return std::string{"length_error: "} + e.what();
  }
  return "nothing";
}

struct Wide {
  std::array<std::uint64_t, 8> words;
};

TEST_F(SpscQueueTest, RunTimeCapacityOutOfRangeThrowsNamingTheRule) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::string error;
    const char* want;
  };
  const std::array<Case, 6> cases{{
      {construction_error<int>(0), "invalid_argument: SpscQueue: the capacity must be at least 1"},
      // No power of two holds these.
      {construction_error<int>(kMax), "length_error: SpscQueue: the capacity's slots must fit"},
      {construction_error<int>((kMax / 2) + 2), "length_error: SpscQueue: the capacity's slots"},
      // The first powers of two whose slots take 2^64 bytes.
      {construction_error<int>(std::size_t{1} << 62), "length_error: SpscQueue: the capacity's"},
      {construction_error<Wide>(std::size_t{1} << 58), "length_error: SpscQueue: the capacity's"},
      {construction_error<Wide>((std::size_t{1} << 58) - 1), "length_error: SpscQueue: the"},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.rfind(c.want, 0), 0U) << c.error << "\nwant: " << c.want;
  }
}

// Throws Planted where it would allocate.
template <class T>
struct ThrowingAllocator {
  using value_type = T;
  ThrowingAllocator() = default;
  template <class U>
  explicit ThrowingAllocator(const ThrowingAllocator<U>& /*other*/) noexcept {}
  [[noreturn]] T* allocate(std::size_t /*n*/) { throw Planted{}; }
  void deallocate(T* /*p*/, std::size_t /*n*/) noexcept {
    ADD_FAILURE() << "nothing was allocated";
  }
  friend bool operator==(const ThrowingAllocator&, const ThrowingAllocator&) noexcept {
    return true;
  }
  friend bool operator!=(const ThrowingAllocator&, const ThrowingAllocator&) noexcept {
    return false;
  }
};

TEST_F(SpscQueueTest, AllocatorsExceptionPassesThrough) {
  using Queue = SpscQueue<Tracked, kRunTimeCapacity, ThrowingAllocator<Tracked>>;
  EXPECT_THROW(Queue{4}, Planted);
}

// Counts what the queue allocates and frees, and checks that it frees what it
// allocated.
struct AllocationLog {
  int allocations = 0;
  int deallocations = 0;
  int mismatched = 0;
  std::uintptr_t block = 0;
  std::size_t bytes = 0;
};
template <class T>
class CountingAllocator {
 public:
  using value_type = T;
  explicit CountingAllocator(AllocationLog& log) noexcept : log_{&log} {}
  template <class U>
  explicit CountingAllocator(const CountingAllocator<U>& other) noexcept : log_{other.log()} {}

  T* allocate(std::size_t n) {
    T* p = std::allocator<T>{}.allocate(n);
    ++log_->allocations;
    log_->block = reinterpret_cast<std::uintptr_t>(p);
    log_->bytes = n * sizeof(T);
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept {
    ++log_->deallocations;
    if (reinterpret_cast<std::uintptr_t>(p) != log_->block || n * sizeof(T) != log_->bytes) {
      ++log_->mismatched;
    }
    std::allocator<T>{}.deallocate(p, n);
  }
  AllocationLog* log() const noexcept { return log_; }
  friend bool operator==(const CountingAllocator& a, const CountingAllocator& b) noexcept {
    return a.log_ == b.log_;
  }
  friend bool operator!=(const CountingAllocator& a, const CountingAllocator& b) noexcept {
    return !(a == b);
  }

 private:
  AllocationLog* log_;
};

TEST_F(SpscQueueTest, RunTimeFormAllocatesOnceAtConstructionAndFreesOnce) {
  AllocationLog log;
  {
    SpscQueue<Tracked, kRunTimeCapacity, CountingAllocator<Tracked>> queue{
        5, CountingAllocator<Tracked>{log}};
    EXPECT_EQ(log.allocations, 1);
    EXPECT_EQ(log.block % kSpscQueueSpacing, 0U);
    EXPECT_GE(log.bytes, 5 * sizeof(Tracked));
    EXPECT_EQ(queue.get_allocator().log(), &log);
    const auto object = reinterpret_cast<std::uintptr_t>(&queue);

    // Around the slots several times by every call: no allocation, and every
    // element lies in the block allocated.
    const std::array<Tracked, 3> three{Tracked{0}, Tracked{1}, Tracked{2}};
    std::vector<Tracked> got;
    got.reserve(3);
    for (int round = 0; round < 8; ++round) {
      ASSERT_TRUE(queue.try_push(three[0]));
      ASSERT_TRUE(queue.try_emplace(1));
      ASSERT_EQ(queue.try_push_n(three.begin(), 3), 3U);
      for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(queue.try_consume([&](Tracked& t) {
          const auto at = reinterpret_cast<std::uintptr_t>(&t);
          EXPECT_TRUE(at >= log.block && at + sizeof(Tracked) <= log.block + log.bytes);
          EXPECT_FALSE(at >= object && at < object + sizeof(queue));
        }));
      }
      ASSERT_EQ(queue.try_pop_n(std::back_inserter(got), 1), 1U);
      got.clear();
    }
    EXPECT_EQ(log.allocations, 1);
    EXPECT_EQ(log.deallocations, 0);
    ASSERT_TRUE(queue.try_emplace(9));  // one left for the destructor
  }
  EXPECT_EQ(log.allocations, 1);
  EXPECT_EQ(log.deallocations, 1);
  EXPECT_EQ(log.mismatched, 0);
}

TEST_F(SpscQueueTest, FixedFormKeepsItsSlotsInsideItOffTheCounterLines) {
  SpscQueue<Tracked, 3> queue;
  const auto object = reinterpret_cast<std::uintptr_t>(&queue);
  EXPECT_EQ(object % kSpscQueueSpacing, 0U);
  // Every slot twice over, one element at a time.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(queue.try_emplace(i));
    ASSERT_TRUE(queue.try_consume([&](Tracked& t) {
      const auto at = reinterpret_cast<std::uintptr_t>(&t);
      // The producer's line and the consumer's come first.
      EXPECT_GE(at, object + (2 * kSpscQueueSpacing)) << "element " << i;
      EXPECT_LE(at + sizeof(Tracked), object + sizeof(queue)) << "element " << i;
    }));
  }
}

// ---------------------------------------------------------------------------
// Elements, iterators and policies as users bring them.

// An output iterator into an array whose step throws when a countdown reaches 0.
class ThrowingStep {
 public:
  using value_type = void;
  using difference_type = std::ptrdiff_t;
  ThrowingStep(Tracked* at, int& steps_left) : at_{at}, steps_left_{&steps_left} {}
  Tracked& operator*() const { return *at_; }
  ThrowingStep& operator++() {
    if (--*steps_left_ == 0) {
      throw Planted{};
    }
    ++at_;
    return *this;
  }
  ThrowingStep operator++(int) {
    ThrowingStep before = *this;
    ++*this;
    return before;
  }

 private:
  Tracked* at_;
  int* steps_left_;
};

TEST_F(SpscQueueTest, PopNWhoseStepThrowsKeepsWhatItAssigned) {
  // The k-th step throws after k elements were assigned: those k are popped,
  // each once, and the next one is the oldest.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("step " + std::to_string(k) + " throws");
    SpscQueue<Tracked> queue{4};
    for (int i = 1; i <= 4; ++i) {
      ASSERT_TRUE(queue.try_emplace(i));
    }
    std::array<Tracked, 4> outs{Tracked{0}, Tracked{0}, Tracked{0}, Tracked{0}};
    int steps_left = k;
    EXPECT_THROW((void)queue.try_pop_n(ThrowingStep{outs.data(), steps_left}, 4), Planted);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(outs.at(static_cast<std::size_t>(i)).value, i < k ? i + 1 : 0) << "out " << i;
    }
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(4 - k));
    EXPECT_EQ(Tracked::live, 4 + (4 - k));
    for (int want = k + 1; want <= 4; ++want) {
      Tracked out{0};
      ASSERT_TRUE(queue.try_pop(out));
      EXPECT_EQ(out.value, want);
    }
    EXPECT_TRUE(queue.empty());
  }
}

// A handle whose unary & yields its target, as a smart reference's does, and a
// type with no & at all: the queue destroys the element itself, wherever & leads.
class Handle {
 public:
  static inline int live = 0;
  explicit Handle(int target) : target_{target} { ++live; }
  Handle(const Handle& other) : target_{other.target_} { ++live; }
  Handle& operator=(const Handle& other) = default;
  ~Handle() { --live; }
  int* operator&() { return &target_; }  // NOLINT(google-runtime-operator)
  [[nodiscard]] int target() const { return target_; }

 private:
  int target_;
};
struct NoAddress {
  int value;
  NoAddress* operator&() = delete;
  const NoAddress* operator&() const = delete;
};

template <class Q>
void pass_handles(Q& queue) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(queue.try_emplace(i));
  }
  Handle out{0};
  ASSERT_TRUE(queue.try_pop(out));
  EXPECT_EQ(out.target(), 1);
  const std::optional<Handle> second = queue.try_pop();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->target(), 2);
  ASSERT_NE(queue.front(), nullptr);
  EXPECT_EQ(queue.front()->target(), 3);
  queue.pop();
  EXPECT_TRUE(queue.try_push(Handle{4}));  // left to the destructor
}

TEST_F(SpscQueueTest, ElementsWithTheirOwnAddressOperatorAreDestroyed) {
  Handle::live = 0;
  {
    SpscQueue<Handle, 3> fixed;
    pass_handles(fixed);
    SpscQueue<Handle> run_time{3};
    pass_handles(run_time);
  }
  EXPECT_EQ(Handle::live, 0) << "handles the queue never destroyed";

  SpscQueue<NoAddress, 2> queue;
  ASSERT_TRUE(queue.try_push(NoAddress{7}));
  ASSERT_TRUE(queue.try_emplace(NoAddress{8}));
  EXPECT_EQ(queue.front()->value, 7);
  queue.pop();
  EXPECT_TRUE(queue.try_consume([](NoAddress& e) { EXPECT_EQ(e.value, 8); }));
}

template <std::size_t kAlign>
struct alignas(kAlign) Aligned {
  std::uint64_t value;
};

// Around the slots three times, each element where its alignment says.
template <class Q>
void pass_aligned(Q& queue) {
  using E = typename Q::value_type;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&queue) % alignof(Q), 0U);
  for (std::uint64_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(queue.try_push(E{i}));
    ASSERT_TRUE(queue.try_consume([&](E& e) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(std::addressof(e)) % alignof(E), 0U);
      EXPECT_EQ(e.value, i);
    }));
  }
}

template <std::size_t kAlign>
void pass_aligned_in_both_forms() {
  using E = Aligned<kAlign>;
  static_assert(alignof(SpscQueue<E, 3>) >= kAlign);
  SpscQueue<E, 3> on_stack;
  pass_aligned(on_stack);
  const auto on_heap = std::make_unique<SpscQueue<E, 3>>();
  pass_aligned(*on_heap);
  SpscQueue<E> run_time{3};
  pass_aligned(run_time);
}

TEST_F(SpscQueueTest, OverAlignedElementsLieOnTheirAlignment) {
  {
    SCOPED_TRACE("alignas(128)");
    pass_aligned_in_both_forms<128>();
  }
  {
    SCOPED_TRACE("alignas(256)");
    pass_aligned_in_both_forms<256>();
  }
}

// Slots that count themselves and whose construction throws at a countdown.
struct ThrowingSlotTypes : StdQueueTypes {
  static inline int fault = 0;
  static inline int live = 0;
  template <class U>
  class Slot : public StdQueueTypes::Slot<U> {
   public:
    Slot() {
      if (fault > 0 && --fault == 0) {
        throw Planted{};
      }
      ++live;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { --live; }
  };
};

template <class Q, class = void>
struct HasAllocatorType : std::false_type {};
template <class Q>
struct HasAllocatorType<Q, std::void_t<typename Q::allocator_type>> : std::true_type {};
template <class Q, class = void>
struct HasGetAllocator : std::false_type {};
template <class Q>
struct HasGetAllocator<Q, std::void_t<decltype(std::declval<const Q&>().get_allocator())>>
    : std::true_type {};
// Only the run-time form has an allocator to name or give.
static_assert(HasAllocatorType<RunTimeInts>::value && HasGetAllocator<RunTimeInts>::value);
static_assert(!HasAllocatorType<FixedInts>::value && !HasGetAllocator<FixedInts>::value);

TEST_F(SpscQueueTest, RunTimeConstructorThatThrowsFreesWhatItAllocated) {
  using Queue = BasicSpscQueue<int, kRunTimeCapacity, CountingAllocator<int>, ThrowingSlotTypes>;
  // The first slot's construction throws, a middle one's, the last one's.
  for (const int fault : {1, 3, 4}) {
    SCOPED_TRACE("slot " + std::to_string(fault) + " throws");
    AllocationLog log;
    ThrowingSlotTypes::fault = fault;
    EXPECT_THROW(Queue(4, CountingAllocator<int>{log}), Planted);
    EXPECT_EQ(log.allocations, 1);
    EXPECT_EQ(log.deallocations, 1);
    EXPECT_EQ(log.mismatched, 0);
    EXPECT_EQ(ThrowingSlotTypes::live, 0);
  }
}

#if NORVANE_TEST_POSIX
// Both sides' lines on a page that cannot be read, the rest of the queue on the
// next: capacity() reads neither side's line, in either form.
template <class Q, class... Args>
void read_capacity_past_both_lines(std::size_t want, Args... args) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_GE(page, 2 * kSpscQueueSpacing);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  void* at = static_cast<std::byte*>(pages) + page - (2 * kSpscQueueSpacing);
  auto* queue = ::new (at) Q(args...);
  ASSERT_EQ(mprotect(pages, page, PROT_NONE), 0);
  EXPECT_EQ(queue->capacity(), want);
  ASSERT_EQ(mprotect(pages, page, PROT_READ | PROT_WRITE), 0);
  queue->~Q();
  munmap(pages, 2 * page);
}

TEST_F(SpscQueueTest, CapacityReadsNeitherSidesLine) {
  read_capacity_past_both_lines<FixedInts>(3);
  read_capacity_past_both_lines<RunTimeInts>(5, std::size_t{5});
}

// The fixed form of a trivially copyable element, made once in memory that two
// processes share: one produces, the other consumes and checks the order. Each
// gives up after a bound, so that a lost element fails the test by name.
TEST_F(SpscQueueTest, FixedFormPassesElementsBetweenTwoProcesses) {
  using Queue = SpscQueue<std::uint64_t, 1000>;
  static_assert(std::is_trivially_copyable_v<std::uint64_t>);
  constexpr std::uint64_t kCount = test::kSanitizedBuild ? 1'000'000 : 4'000'000;
  void* memory =
      mmap(nullptr, sizeof(Queue), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* queue = ::new (memory) Queue;  // before either process uses it
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const pid_t producer = fork();
  ASSERT_NE(producer, -1);
  if (producer == 0) {
    for (std::uint64_t i = 0; i < kCount;) {
      if (queue->try_push(i)) {
        ++i;
      } else if (std::chrono::steady_clock::now() > give_up) {
        _exit(1);
      } else {
        std::this_thread::yield();
      }
    }
    _exit(0);
  }
  std::uint64_t next = 0;
  std::uint64_t wrong = 0;
  while (next < kCount && std::chrono::steady_clock::now() < give_up) {
    std::uint64_t got = 0;
    if (!queue->try_pop(got)) {
      std::this_thread::yield();
    } else if (got != next++) {
      wrong = got;
      break;
    }
  }
  if (next != kCount) {
    kill(producer, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(producer, &status, 0), producer);
  EXPECT_EQ(next, kCount) << "element " << next << " never came, or came as " << wrong;
  EXPECT_TRUE(queue->empty());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the producer failed";
  queue->~Queue();
  munmap(memory, sizeof(Queue));
}
#endif

// ---------------------------------------------------------------------------
// Two threads.

// An element of several words that agree with each other, so that a copy made
// of two elements, or of a slot before its construction ended or after its
// destruction, fails. It counts its live objects from both threads.
class Stamped {
 public:
  static inline std::atomic<int> live{0};

  explicit Stamped(std::uint64_t seq) : words_{seq, seq * kStep, ~seq, seq ^ kMix} { admit(); }
  Stamped(const Stamped& other) : words_{other.words_} { admit(); }
  Stamped(Stamped&& other) noexcept : words_{other.words_} { admit(); }
  Stamped& operator=(const Stamped&) = default;
  Stamped& operator=(Stamped&&) noexcept = default;
  ~Stamped() {
    words_ = {};
    live.fetch_sub(1, std::memory_order_relaxed);
  }

  // What is wrong with this element as element `seq`, or an empty text.
  [[nodiscard]] std::string wrong(std::uint64_t seq) const {
    const Stamped want{seq};
    if (words_ == want.words_) {
      return {};
    }
    const std::uint64_t s = words_[0];
    std::ostringstream out;
    if (words_ == Stamped{s}.words_) {
      out << "holds element " << s;
    } else {
      out << "torn:" << std::hex << std::showbase;
      for (const std::uint64_t word : words_) {
        out << ' ' << word;
      }
    }
    return out.str();
  }

 private:
  static constexpr std::uint64_t kStep = 0x9e3779b97f4a7c15U;
  static constexpr std::uint64_t kMix = 0x5555aaaa5555aaaaU;
  static void admit() { live.fetch_add(1, std::memory_order_relaxed); }
  std::array<std::uint64_t, 4> words_;
};

// A thread told to stop and joined when it goes out of scope, as std::jthread
// is, in C++17 too.
class StoppingThread {
 public:
  template <class F>
  explicit StoppingThread(F f) : thread_{[this, f] { f(stop_); }} {}
  StoppingThread(const StoppingThread&) = delete;
  StoppingThread& operator=(const StoppingThread&) = delete;
  ~StoppingThread() {
    stop_.store(true, std::memory_order_relaxed);
    join();
  }
  void join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The producer pushes elements 0 to count - 1 by every push call, the consumer
// pops them by every pop call and checks each against its number. The test
// ends at the first wrong element and names it.
template <class Queue>
void pass_between_threads(Queue& queue, std::uint64_t count) {
  // Stoppable, so that a consumer leaving early on a failure does not hang the join.
  StoppingThread producer{[&queue, count](const std::atomic<bool>& stop) {
    test::Dice dice{0x1234567U};
    std::vector<Stamped> batch;
    std::uint64_t i = 0;
    const auto wait = [&] {
      if (stop.load(std::memory_order_relaxed)) {
        return false;
      }
      std::this_thread::yield();
      return true;
    };
    while (i < count) {
      switch (dice.roll(4)) {
        case 0:
          while (!queue.try_emplace(i)) {
            if (!wait()) {
              return;
            }
          }
          ++i;
          break;
        case 1: {
          Stamped one{i};
          while (!queue.try_push(std::move(one))) {
            if (!wait()) {
              return;
            }
          }
          ++i;
          break;
        }
        case 2: {
          const Stamped one{i};
          while (!queue.try_push(one)) {
            if (!wait()) {
              return;
            }
          }
          ++i;
          break;
        }
        default: {
          const auto n = std::min<std::uint64_t>(1 + dice.roll(6), count - i);
          for (std::uint64_t k = 0; k < n; ++k) {
            batch.emplace_back(i + k);
          }
          for (std::size_t done = 0; done < n;) {
            done += queue.try_push_n(batch.begin() + static_cast<std::ptrdiff_t>(done), n - done);
            if (done < n && !wait()) {
              return;
            }
          }
          batch.clear();
          i += n;
          break;
        }
      }
    }
  }};

  test::Dice dice{0x89abcdefU};
  std::vector<Stamped> got(8, Stamped{0});
  std::uint64_t i = 0;
  while (i < count) {
    std::size_t n = 0;      // popped into `got`
    bool consumed = false;  // popped by try_consume, checked where it lay
    std::string what;
    const auto pop = [&] {
      switch (dice.roll(5)) {
        case 0: n = queue.try_pop(got[0]) ? 1 : 0; break;
        case 1:
          consumed = queue.try_consume([&](Stamped& s) { what = s.wrong(i); });
          return consumed;
        case 2:
          if (std::optional<Stamped> value = queue.try_pop()) {
            got[0] = *std::move(value);
            n = 1;
          }
          break;
        case 3:
          if (const Stamped* oldest = queue.front()) {
            what = oldest->wrong(i);
            queue.pop();
            consumed = true;
          }
          return consumed;
        default: n = queue.try_pop_n(got.begin(), 1 + dice.roll(got.size())); break;
      }
      return n != 0;
    };
    // The clock starts only when the queue is found empty.
    if (!pop() && !test::eventually(pop)) {
      FAIL() << "element " << i << " of " << count << " never came";
    }
    if (!what.empty()) {
      FAIL() << "element " << i << " of " << count << ": " << what;
    }
    if (consumed) {
      ++i;
    }
    for (std::size_t k = 0; k < n; ++k, ++i) {
      if (const std::string wrong = got[k].wrong(i); !wrong.empty()) {
        FAIL() << "element " << i << " of " << count << ": " << wrong;
      }
    }
    if (const std::size_t size = queue.size(); size > queue.capacity()) {
      FAIL() << "after element " << i << " the queue reported " << size << " elements";
    }
  }
  producer.join();
  EXPECT_TRUE(queue.empty()) << "left over after all " << count << " elements came";
}

TEST_F(SpscQueueTest, TwoThreadsPassWholeElementsInOrder) {
  // A third as many under the sanitizers, which run this several times slower.
  constexpr std::uint64_t kCount = test::kSanitizedBuild ? 50'000 : 150'000;
  // Capacities of no power of two, each wrapping thousands of times, but not so
  // small that a side which yields on a busy CPU waits a time slice per element
  // or two: the smallest capacities' orders are the model check's to explore.
  {
    SCOPED_TRACE("fixed, 100");
    const auto queue = std::make_unique<SpscQueue<Stamped, 100>>();
    pass_between_threads(*queue, kCount);
  }
  {
    SCOPED_TRACE("run-time, 61");
    SpscQueue<Stamped> queue{61};
    pass_between_threads(queue, kCount);
  }
  EXPECT_EQ(Stamped::live, 0);
}

}  // namespace
}  // namespace norvane
