/*
 * Checks the default values of a game state and its entity, then the snapshots that
 * make_fake_state builds for a range of ticks. Outside sanitizer builds, the global operator new
 * and delete are replaced for the whole test program; new counts a call only while a flag is up.
 * allocations_of raises that flag around a callable and reads the counter afterwards. Flag and
 * counter are shared globals, so two measurements must not nest or overlap.
 */
#include "perception/game_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/build.hpp"

namespace norvane {
namespace {

// Allocations made through operator new on any thread while counting is on.
// The sanitizer runtimes bring their own operator new, so only the other builds
// count.
std::atomic<int> g_allocations{0};
std::atomic<bool> g_counting{false};

}  // namespace
}  // namespace norvane

#if !NORVANE_SANITIZED
void* operator new(std::size_t size) {
  if (norvane::g_counting.load(std::memory_order_relaxed)) {
    norvane::g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null without having failed, while operator new must return a non-null
  // pointer, so a request for 0 bytes asks for 1.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc{};
}
// Replaced together with operator new, since memory from malloc has to go back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
#endif

namespace norvane {
namespace {

// How many allocations `make` performs.
template <class F>
int allocations_of(F make) {
  // Zeroed before the flag goes up, so counts left by an earlier row do not add to this one.
  g_allocations.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_relaxed);
  make();
  g_counting.store(false, std::memory_order_relaxed);
  return g_allocations.load(std::memory_order_relaxed);
}

void expect_vec(const Vec3& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

TEST(GameStateTest, DefaultsAreTheDeclaredOnes) {
  const GameState gs{};
  EXPECT_EQ(gs.ts.time_since_epoch().count(), 0);
  EXPECT_EQ(gs.hp, 0U);
  EXPECT_EQ(gs.hp_max, 1U);
  EXPECT_EQ(gs.aux, 0);
  EXPECT_EQ(gs.aux_max, 1);
  for (const std::uint8_t code : {gs.code0, gs.code1, gs.code2, gs.code3, gs.code4, gs.code5}) {
    EXPECT_EQ(code, 0);
  }
  expect_vec(gs.pos, 0, 0, 0);
  for (const float f : gs.block) {
    EXPECT_EQ(f, 0.0F);
  }
  EXPECT_TRUE(gs.entities.empty());

  const Entity e{};
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.hp_ratio, 1.0F);
  expect_vec(e.pos, 0, 0, 0);
  EXPECT_EQ(e.attr, 0);
}

TEST(GameStateTest, FakeStateByTick) {
  struct Row {
    std::int32_t tick;
    std::uint32_t hp;
    float x;
  };
  // Health is 10000 - 150 * tick and x is 100 + tick: tick 29 gives 10000 - 4350 = 5650 and 129.
  // Tick 66 is the last before health wraps.
  const Row rows[] = {
      {0, 10000, 100.0F}, {1, 9850, 101.0F},         {2, 9700, 102.0F}, {29, 5650, 129.0F},
      {66, 100, 166.0F},  {67, 4294967246U, 167.0F},  // 10000 - 150 * 67 = -50, wrapped modulo 2^32
      {-1, 10150, 99.0F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tick);
    SnapshotPtr gs;
    // The object and its reference count in one allocation, the entity list in
    // a second: nothing more.
    const int allocations = allocations_of([&] { gs = make_fake_state(row.tick); });
    // With a sanitizer the counting operator new is not compiled in, so the count would stay 0.
    if constexpr (!test::kSanitizedBuild) {
      EXPECT_EQ(allocations, 2);
    }
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->hp, row.hp);
    EXPECT_EQ(gs->hp_max, 10000U);
    EXPECT_EQ(gs->code0, 2);
    EXPECT_EQ(gs->code2, 2);
    EXPECT_EQ(gs->code1, 0);
    EXPECT_EQ(gs->code3 | gs->code4 | gs->code5, 0);
    EXPECT_EQ(gs->aux, 0);
    EXPECT_EQ(gs->aux_max, 1);
    expect_vec(gs->pos, row.x, 0.0F, 200.0F);
    for (std::size_t k = 0; k < gs->block.size(); ++k) {
      EXPECT_EQ(gs->block[k], k == 2 ? 2.0F : 0.0F) << k;
    }
    ASSERT_EQ(gs->entities.size(), 1U);
    const Entity& boss = gs->entities.front();
    EXPECT_EQ(boss.id, 1001);
    EXPECT_EQ(boss.kind, 3);
    EXPECT_EQ(boss.hp_ratio, 0.75F);
    expect_vec(boss.pos, row.x + 10.0F, 0.0F, 205.0F);
    EXPECT_EQ(boss.attr, 42);
  }
}

TEST(GameStateTest, TwoCallsForOneTickDifferOnlyInTime) {
  const SnapshotPtr a = make_fake_state(7);
  const SnapshotPtr b = make_fake_state(7);
  EXPECT_NE(a->ts.time_since_epoch().count(), 0);
  // Not strictly less: both calls may read the same clock value.
  EXPECT_LE(a->ts, b->ts);
  EXPECT_EQ(a->hp, b->hp);
  EXPECT_EQ(a->pos.x, b->pos.x);
  EXPECT_EQ(a->block, b->block);
  ASSERT_EQ(b->entities.size(), 1U);
  EXPECT_EQ(a->entities[0].pos.x, b->entities[0].pos.x);
}

}  // namespace
}  // namespace norvane
