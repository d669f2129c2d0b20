#pragma once

// The fixed-size record that carries one device command from the decision stage
// to the input executor. It holds its text inline, so the input ring moves it by
// plain copy with no allocation and no ownership to hand over.

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "core/spsc_ring.hpp"
#include "decision/command.hpp"

namespace norvane {

struct InputEvent {
  // 0 for a low-health event, 2 for every other.
  std::uint8_t kind = 0;
  std::chrono::steady_clock::time_point deadline{};
  // The device text, followed by at least one NUL; everything after it is NUL.
  std::array<char, 64> payload{};
};
static_assert(std::is_trivially_copyable_v<InputEvent>);
static_assert(sizeof(InputEvent::payload) == 64);

inline constexpr std::chrono::milliseconds kDeadlineOffset{120};
inline constexpr std::string_view kLowHealthText = "km.key(16,1)";
inline constexpr std::uint32_t kSkillKeyBase = 50;

inline constexpr std::size_t kInputRingCapacity = 512;
using InputRing = SpscRing<InputEvent, kInputRingCapacity>;

// The payload's text: the characters before its first NUL, as a view into `ev`.
[[nodiscard]] std::string_view payload_text(const InputEvent& ev) noexcept;

// Encodes `cmd` with a deadline kDeadlineOffset from now. A skill slot s gives
// "km.key(s + 50,1)" whatever the kind; otherwise a low-health command gives
// "km.key(16,1)" and anything else an empty payload. The kind only picks the code.
[[nodiscard]] InputEvent to_input_event(const Command& cmd);

}  // namespace norvane
