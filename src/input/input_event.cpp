#include "input/input_event.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <string>

namespace norvane {

std::string_view payload_text(const InputEvent& ev) noexcept {
  const std::size_t len = ::strnlen(ev.payload.data(), ev.payload.size());
  return {ev.payload.data(), len};
}

InputEvent to_input_event(const Command& cmd) {
  InputEvent ev{};
  ev.kind = cmd.kind == CommandKind::LowHealth ? 0 : 2;
  ev.deadline = std::chrono::steady_clock::now() + kDeadlineOffset;

  // The longest text, for slot 255, has 13 characters: well inside the string's
  // inline buffer, so formatting it allocates nothing.
  std::string text;
  if (const auto* slot = std::get_if<kSkillSlotIndex>(&cmd.action)) {
    text = std::format("km.key({},1)", kSkillKeyBase + *slot);
  } else if (cmd.kind == CommandKind::LowHealth) {
    text = kLowHealthText;
  }
  // At most 63 characters, so at least one NUL always follows the text.
  const std::size_t len = std::min(text.size(), ev.payload.size() - 1);
  std::copy_n(text.data(), len, ev.payload.data());
  return ev;
}

}  // namespace norvane
