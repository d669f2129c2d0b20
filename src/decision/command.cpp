#include "decision/command.hpp"

namespace norvane {

Command decide(const GameState& gs, std::int32_t& rotation_index) {
  Command cmd{};
  const float ratio = static_cast<float>(gs.hp) / static_cast<float>(gs.hp_max);
  // An ordered comparison: NaN is not below anything, so it takes the skill path.
  if (ratio < kLowHealthThreshold) {
    cmd.kind = CommandKind::LowHealth;
    cmd.priority = 0;
    return cmd;
  }
  cmd.kind = CommandKind::Skill;
  cmd.priority = 1;
  cmd.action = static_cast<std::uint8_t>((rotation_index % kRotationLength) + 1);
  ++rotation_index;
  return cmd;
}

}  // namespace norvane
