/*
 * Pins how decide turns a health ratio and a rotation counter into a command. A ratio below the
 * threshold gives a LowHealth command with no slot and leaves the counter alone; the other ratios
 * give a Skill command whose slot is the counter modulo 3, plus 1, and move the counter on by one.
 * The caller owns the counter and passes the same variable to successive calls, so the order of
 * calls decides the slots.
 */
#include "decision/command.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace norvane {
namespace {

// Empty when the action holds another alternative, so a command without a slot stays distinct from
// one with slot 0.
std::optional<unsigned> slot_of(const Command& cmd) {
  if (const auto* slot = std::get_if<kSkillSlotIndex>(&cmd.action)) {
    return *slot;
  }
  return std::nullopt;
}

GameState health(std::uint32_t hp, std::uint32_t hp_max) {
  GameState gs{};
  gs.hp = hp;
  gs.hp_max = hp_max;
  return gs;
}

TEST(CommandTest, DefaultCommand) {
  const Command cmd{};
  EXPECT_EQ(cmd.kind, CommandKind::None);
  EXPECT_EQ(cmd.priority, 2);
  EXPECT_EQ(cmd.action.index(), 0U);
  static_assert(static_cast<std::uint8_t>(CommandKind::Skill) == 2 &&
                static_cast<std::uint8_t>(CommandKind::LowHealth) == 3);
}

TEST(CommandTest, HealthThreshold) {
  struct Row {
    const char* why;
    std::uint32_t hp;
    std::uint32_t hp_max;
    CommandKind kind;
  };
  const Row rows[] = {
      {"ratio equal to the threshold", 5500, 10000, CommandKind::Skill},
      {"just below it", 5499, 10000, CommandKind::LowHealth},
      {"zero health", 0, 10000, CommandKind::LowHealth},
      {"zero health, small maximum", 0, 1, CommandKind::LowHealth},
      {"zero maximum, zero health: NaN", 0, 0, CommandKind::Skill},
      {"zero maximum: infinite", 10, 0, CommandKind::Skill},
      {"health above the maximum", 12000, 10000, CommandKind::Skill},
      // 2^24 + 1 rounds to 2^24 as a float, so the ratio is exactly 1.
      {"single-precision conversion", (1U << 24) + 1, 1U << 24, CommandKind::Skill},
      {"first tick", 10000, 10000, CommandKind::Skill},
      {"largest values", 0xFFFFFFFFU, 0xFFFFFFFFU, CommandKind::Skill},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Counter 4 gives slot 4 % 3 + 1 = 2 and becomes 5, so a skill row shows both effects; a
    // low-health row must leave it at 4.
    std::int32_t rotation_index = 4;
    const Command cmd = decide(health(row.hp, row.hp_max), rotation_index);
    EXPECT_EQ(cmd.kind, row.kind);
    if (row.kind == CommandKind::LowHealth) {
      EXPECT_EQ(cmd.priority, 0);
      EXPECT_EQ(cmd.action.index(), 0U);
      EXPECT_EQ(rotation_index, 4);
    } else {
      EXPECT_EQ(cmd.priority, 1);
      EXPECT_EQ(slot_of(cmd), 2U);
      EXPECT_EQ(rotation_index, 5);
    }
  }
  // Not the same as the 0/0 row above: that one takes the skill path, a default GameState must
  // read as low health.
  std::int32_t rotation_index = 0;
  EXPECT_EQ(decide(GameState{}, rotation_index).kind, CommandKind::LowHealth);
}

// A float converts to double without rounding, so plain equality pins the exact value. It lies
// just above 0.55, and 5500 / 10000 in single precision rounds to the same float, hence is not
// below it.
TEST(CommandTest, ThresholdIsTheFloatNearest055) {
  EXPECT_EQ(static_cast<double>(kLowHealthThreshold), 0.550000011920928955078125);
}

// The counter keeps growing instead of wrapping at 3: 3000 gives slot 1 and becomes 3001.
TEST(CommandTest, RotationCyclesThroughThreeSlots) {
  for (const std::int32_t k : {0, 1, 7, 1000}) {
    for (std::int32_t r = 0; r < 3; ++r) {
      std::int32_t rotation_index = (3 * k) + r;
      const Command cmd = decide(health(1, 1), rotation_index);
      EXPECT_EQ(slot_of(cmd), static_cast<unsigned>(r + 1));
      EXPECT_EQ(rotation_index, (3 * k) + r + 1);
    }
  }
}

// Counter 4 gives slot 2 and becomes 5; the low-health call leaves 5, so the next skill gets 5 % 3
// + 1 = 3.
TEST(CommandTest, LowHealthBetweenSkillsSkipsNoSlot) {
  std::int32_t rotation_index = 4;
  EXPECT_EQ(slot_of(decide(health(1, 1), rotation_index)), 2U);
  EXPECT_EQ(decide(health(0, 1), rotation_index).kind, CommandKind::LowHealth);
  EXPECT_EQ(rotation_index, 5);
  EXPECT_EQ(slot_of(decide(health(1, 1), rotation_index)), 3U);
  EXPECT_EQ(rotation_index, 6);
}

TEST(CommandTest, FakeTicksAllTakeTheRotation) {
  std::int32_t rotation_index = 0;
  for (std::int32_t tick = 0; tick < 30; ++tick) {
    const Command cmd = decide(*make_fake_state(tick), rotation_index);
    EXPECT_EQ(cmd.kind, CommandKind::Skill) << tick;
    EXPECT_EQ(slot_of(cmd), static_cast<unsigned>((tick % 3) + 1)) << tick;
  }
  EXPECT_EQ(rotation_index, 30);
  // One tick past the run: exactly at the threshold, still a skill; then low.
  EXPECT_EQ(decide(*make_fake_state(30), rotation_index).kind, CommandKind::Skill);
  EXPECT_EQ(decide(*make_fake_state(31), rotation_index).kind, CommandKind::LowHealth);
}

}  // namespace
}  // namespace norvane
