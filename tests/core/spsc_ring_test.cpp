#include "core/spsc_ring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <format>
#include <memory>
#include <string>
#include <thread>

#include "input/input_event.hpp"
#include "perception/memory_stage.hpp"
#include "support/build.hpp"
#include "support/wait.hpp"

namespace norvane {
namespace {

// A capacity that is not a power of two does not name a ring type at all.
template <std::size_t N>
concept RingCapacity = requires { typename SpscRing<int, N>; };
static_assert(RingCapacity<1> && RingCapacity<2> && RingCapacity<256>);
static_assert(!RingCapacity<0> && !RingCapacity<3> && !RingCapacity<255>);

static_assert(!std::is_copy_constructible_v<SpscRing<int, 4>> &&
              !std::is_move_constructible_v<SpscRing<int, 4>> &&
              !std::is_copy_assignable_v<SpscRing<int, 4>> &&
              !std::is_move_assignable_v<SpscRing<int, 4>>);

// The program's two rings: aligned to the target's cache line, head's line,
// then tail with the slots right after it, padded to a whole line.
constexpr std::size_t ring_size(std::size_t slot_bytes) {
  const std::size_t bytes = kCacheLineSize + sizeof(std::uint64_t) + slot_bytes;
  return (bytes + kCacheLineSize - 1) / kCacheLineSize * kCacheLineSize;
}
static_assert(kCacheLineSize >= 64);
static_assert(alignof(PerceptionRing) == kCacheLineSize && alignof(InputRing) == kCacheLineSize);
static_assert(sizeof(PerceptionRing) == ring_size(256 * sizeof(SnapshotPtr)));
static_assert(sizeof(InputRing) == ring_size(512 * sizeof(InputEvent)));

TEST(SpscRingTest, NewRingIsEmptyAndPopLeavesItsArgument) {
  SpscRing<int, 4> ring;
  EXPECT_EQ(ring.size(), 0U);
  int out = 17;
  EXPECT_FALSE(ring.try_pop(out));
  EXPECT_EQ(out, 17);
}

TEST(SpscRingTest, FullAfterCapacityPushes) {
  using Handle = std::shared_ptr<const int>;
  SpscRing<Handle, 8> ring;
  // All N slots are usable: full after N pushes, not N - 1.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(ring.try_push(std::make_shared<const int>(i)));
  }
  EXPECT_EQ(ring.size(), 8U);

  const Handle rejected = std::make_shared<const int>(99);
  EXPECT_FALSE(ring.try_push(rejected));
  // Neither the ring nor the caller's value changed.
  EXPECT_EQ(rejected.use_count(), 1);
  EXPECT_EQ(*rejected, 99);
  EXPECT_EQ(ring.size(), 8U);

  // One pop frees exactly one slot.
  Handle out;
  ASSERT_TRUE(ring.try_pop(out));
  EXPECT_EQ(*out, 0);
  EXPECT_TRUE(ring.try_push(rejected));
  EXPECT_FALSE(ring.try_push(rejected));
  EXPECT_EQ(ring.size(), 8U);
}

TEST(SpscRingTest, FirstInFirstOutAcrossManyWraps) {
  SpscRing<std::uint64_t, 4> ring;
  std::uint64_t pushed = 0;
  std::uint64_t popped = 0;
  // Batches of 1 to 4 in, 1 to 4 out, so the counters pass every slot boundary
  // in every phase, hundreds of times over.
  for (int round = 0; round < 1000; ++round) {
    const int in = (round % 4) + 1;
    for (int k = 0; k < in && ring.try_push(pushed); ++k) {
      ++pushed;
    }
    const int out_count = ((round / 4) % 4) + 1;
    for (int k = 0; k < out_count; ++k) {
      std::uint64_t v = 0;
      if (!ring.try_pop(v)) {
        break;
      }
      ASSERT_EQ(v, popped);
      ++popped;
    }
    ASSERT_EQ(ring.size(), pushed - popped);
  }
  EXPECT_GT(popped, 4 * 100U);
}

TEST(SpscRingTest, SlotKeepsItsCopyUntilReusedOrDestroyed) {
  using Handle = std::shared_ptr<const int>;
  const Handle first = std::make_shared<const int>(1);
  const Handle second = std::make_shared<const int>(2);
  const Handle third = std::make_shared<const int>(3);
  {
    SpscRing<Handle, 2> ring;
    ASSERT_TRUE(ring.try_push(first));
    ASSERT_TRUE(ring.try_push(second));
    EXPECT_EQ(first.use_count(), 2);  // ours and the slot's

    Handle out;
    ASSERT_TRUE(ring.try_pop(out));
    EXPECT_EQ(out, first);
    EXPECT_EQ(first.use_count(), 3);  // ours, the consumer's and the slot's
    out.reset();
    EXPECT_EQ(first.use_count(), 2);  // the popped slot still owns it

    // The next push reuses slot 0 and releases what it held.
    ASSERT_TRUE(ring.try_push(third));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(third.use_count(), 2);
    EXPECT_EQ(second.use_count(), 2);  // never popped, still held
  }
  // Destroying the ring releases everything, popped or not.
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(third.use_count(), 1);
}

// A producer and a consumer on two threads. The consumer checks every element
// against the sequence it expects, so a lost, doubled, reordered or torn element
// fails the test. `wrong(i, value)` says what is wrong with element i, or returns
// an empty text. The test ends at the first wrong element and names it: after a
// lost element every later one is wrong too, and the last one never comes, so
// the consumer's wait for an element is bounded as well.
template <class Ring, class Make, class Wrong>
void run_two_threads(Ring& ring, std::uint64_t count, Make make, Wrong wrong) {
  // Stoppable, so that a consumer leaving early on a failure does not hang the join.
  std::jthread producer{[&](const std::stop_token& stop) {
    for (std::uint64_t i = 0; i < count; ++i) {
      while (!ring.try_push(make(i))) {
        if (stop.stop_requested()) {
          return;
        }
        std::this_thread::yield();
      }
    }
  }};
  typename Ring::value_type value{};
  for (std::uint64_t i = 0; i < count; ++i) {
    // The clock starts only when the ring is found empty, so a pop that finds
    // an element reads no clock.
    if (!ring.try_pop(value) && !test::eventually([&] { return ring.try_pop(value); })) {
      FAIL() << "element " << i << " of " << count << " never came";
    }
    if (const std::string what = wrong(i, value); !what.empty()) {
      FAIL() << "element " << i << " of " << count << ": " << what;
    }
    if (const std::uint64_t size = ring.size(); size > Ring::kCapacity) {
      FAIL() << "after element " << i << " the ring reported " << size << " elements";
    }
  }
  producer.join();
  EXPECT_EQ(ring.size(), 0U) << "left over after all " << count << " elements came";
}

// A fifth as many under the sanitizers, which run this several times slower.
constexpr std::uint64_t kStressCount = test::kSanitizedBuild ? 1'000'000 : 5'000'000;

TEST(SpscRingTest, TwoThreadsPassASequenceInOrder) {
  // Each value is a multiple of kStep that names its element, unless it is torn.
  constexpr std::uint64_t kStep = 2654435761U;
  const auto ring = std::make_unique<SpscRing<std::uint64_t, 1024>>();
  run_two_threads(
      *ring, kStressCount, [](std::uint64_t i) { return i * kStep; },
      [](std::uint64_t i, std::uint64_t v) {
        if (v == i * kStep) {
          return std::string{};
        }
        return v % kStep == 0 ? std::format("holds element {}'s value", v / kStep)
                              : std::format("holds {}, no element's value", v);
      });
}

TEST(SpscRingTest, TwoThreadsPassWholeInputEvents) {
  // Every byte of each event is derived from its number, so a torn copy (part of
  // one event, part of another) cannot pass.
  static const auto make = [](std::uint64_t i) {
    InputEvent ev{};
    ev.kind = static_cast<std::uint8_t>(i);
    ev.deadline = std::chrono::steady_clock::time_point{std::chrono::nanoseconds(i)};
    for (std::size_t k = 0; k < ev.payload.size(); ++k) {
      ev.payload[k] = static_cast<char>((i * 31) + k);
    }
    return ev;
  };
  const auto ring = std::make_unique<InputRing>();
  run_two_threads(*ring, kStressCount / 4, make, [](std::uint64_t i, const InputEvent& ev) {
    const InputEvent want = make(i);
    // The deadline is the element's number in nanoseconds.
    if (ev.deadline != want.deadline) {
      return std::format("deadline is element {}'s", ev.deadline.time_since_epoch().count());
    }
    if (ev.kind != want.kind) {
      return std::format("kind {}, want {}", ev.kind, want.kind);
    }
    if (std::memcmp(ev.payload.data(), want.payload.data(), want.payload.size()) != 0) {
      return std::string{"payload differs"};
    }
    return std::string{};
  });
}

}  // namespace
}  // namespace norvane
