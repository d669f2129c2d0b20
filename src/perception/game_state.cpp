#include "perception/game_state.hpp"

namespace norvane {

SnapshotPtr make_fake_state(std::int32_t i) {
  // Object and reference count in one allocation.
  auto gs = std::make_shared<GameState>();
  gs->ts = std::chrono::steady_clock::now();
  gs->code2 = 2;
  gs->code0 = 2;
  gs->hp_max = 10000;
  // 10000 - 150 i stored unsigned, so from tick 67 on the value wraps modulo 2^32.
  // Worked in 64 bits so that no tick, however far out, overflows on the way.
  gs->hp = static_cast<std::uint32_t>(10000 - (std::int64_t{150} * i));
  const auto tick = static_cast<float>(i);
  gs->pos = Vec3{.x = 100.0F + tick, .y = 0.0F, .z = 200.0F};
  gs->block[2] = 2.0F;

  Entity boss{};
  boss.id = 1001;
  boss.kind = 3;
  boss.hp_ratio = 0.75F;
  boss.pos = Vec3{.x = 110.0F + tick, .y = 0.0F, .z = 205.0F};
  boss.attr = 42;
  gs->entities.push_back(boss);
  return gs;
}

}  // namespace norvane
