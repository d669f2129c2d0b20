#pragma once

// One snapshot of the observed game. Snapshots are built once by make_fake_state,
// then shared read-only: nobody changes one after it is published, and the last
// handle released destroys it, on whichever thread that is.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvane {

struct Vec3 {
  float x = 0.0F;
  float y = 0.0F;
  float z = 0.0F;
};

// Another actor present in a snapshot. Owns nothing; copied by value.
struct Entity {
  std::int32_t id = 0;
  std::uint8_t kind = 0;
  float hp_ratio = 1.0F;
  Vec3 pos{};
  std::int32_t attr = 0;
};

struct GameState {
  std::chrono::steady_clock::time_point ts{};
  // Unsigned: the policy converts them to float as unsigned values, and a tick far
  // enough along wraps hp rather than going negative.
  std::uint32_t hp = 0;
  std::uint32_t hp_max = 1;
  std::int32_t aux = 0;
  std::int32_t aux_max = 1;
  std::uint8_t code0 = 0;
  std::uint8_t code1 = 0;
  Vec3 pos{};
  std::array<float, 8> block{};
  std::vector<Entity> entities{};
  std::uint8_t code2 = 0;
  std::uint8_t code3 = 0;
  std::uint8_t code4 = 0;
  std::uint8_t code5 = 0;
};

static_assert(std::is_same_v<std::chrono::steady_clock::duration, std::chrono::nanoseconds>);

// The handle snapshots travel as, and the element type of the perception ring.
using SnapshotPtr = std::shared_ptr<const GameState>;

// The synthetic memory read: the snapshot for tick `i`, taken now. Keeps no state,
// so two calls for one tick differ only in `ts`.
[[nodiscard]] SnapshotPtr make_fake_state(std::int32_t i);

}  // namespace norvane
