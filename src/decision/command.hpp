#pragma once

// The decision for one snapshot, and the rotation policy that makes it.

#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "perception/game_state.hpp"

namespace norvane {

enum class CommandKind : std::uint8_t {
  None = 0,
  Skill = 2,
  LowHealth = 3,
};

// The reserved second kind of action argument: twelve bytes, four-byte aligned.
// Nothing makes one yet; it keeps the action's size and layout fixed for when
// something does.
struct ActionArgs {
  std::array<std::int32_t, 3> words{};
};
static_assert(sizeof(ActionArgs) == 12 && alignof(ActionArgs) == 4);

// The action's alternatives by index: 0 nothing, 1 reserved, 2 a skill slot.
using CommandAction = std::variant<std::monostate, ActionArgs, std::uint8_t>;
inline constexpr std::size_t kSkillSlotIndex = 2;

struct Command {
  CommandKind kind = CommandKind::None;
  // Reported only; nothing orders or drops commands by it.
  std::uint8_t priority = 2;
  CommandAction action{};
};
static_assert(std::is_trivially_copyable_v<Command>);

// Below this health ratio the policy asks for the low-health command. The float
// nearest 0.55, compared in single precision.
inline constexpr float kLowHealthThreshold = 0.55F;
inline constexpr std::int32_t kRotationLength = 3;

// Low health when hp / hp_max (both as float) is below the threshold; otherwise
// the next skill of the rotation, slot (rotation_index mod 3) + 1, and only then
// does rotation_index advance. An equal ratio, or one that is not a number (a
// zero hp_max), is not below the threshold and gives a skill.
[[nodiscard]] Command decide(const GameState& gs, std::int32_t& rotation_index);

}  // namespace norvane
