/*
 * Checks how to_input_event turns a command into an event with a kind, a text payload and a
 * deadline. A slot becomes a key text with the number 50 + slot, whatever the command's kind;
 * without one, LowHealth gives key 16 and None gives an empty text. The event's kind is 0 for
 * LowHealth and 2 for Skill and None. Payloads are read back through payload_text, and the last
 * test puts decide in front of the encoder.
 */
#include "input/input_event.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace norvane {
namespace {

using Clock = std::chrono::steady_clock;

// False also when the text fills the whole payload, so an event that passes has at least one NUL
// and no leftover bytes behind its text.
bool zero_after_text(const InputEvent& ev) {
  const std::size_t len = payload_text(ev).size();
  return len < ev.payload.size() && std::all_of(
                                        ev.payload.begin() + static_cast<std::ptrdiff_t>(len),
                                        ev.payload.end(), [](char c) { return c == '\0'; });
}

Command with_slot(CommandKind kind, std::uint8_t slot) {
  Command cmd{};
  cmd.kind = kind;
  cmd.action = slot;
  return cmd;
}

TEST(InputEventTest, DefaultEvent) {
  const InputEvent ev{};
  EXPECT_EQ(ev.kind, 0);
  EXPECT_EQ(ev.deadline.time_since_epoch().count(), 0);
  EXPECT_TRUE(std::all_of(ev.payload.begin(), ev.payload.end(), [](char c) { return c == 0; }));
  EXPECT_EQ(payload_text(ev), "");
}

TEST(InputEventTest, EncodingTable) {
  Command low_with_reserved{};
  low_with_reserved.kind = CommandKind::LowHealth;
  low_with_reserved.action = ActionArgs{};
  Command none_with_reserved{};
  none_with_reserved.action = ActionArgs{};
  Command low{};
  low.kind = CommandKind::LowHealth;
  low.priority = 0;

  struct Row {
    const char* why;
    Command cmd;
    std::uint8_t kind;
    std::string_view text;
  };
  // Slot 255 gives 50 + 255 = 305, more than a byte holds, so that row fails if the sum is cut to
  // the slot's own type.
  const Row rows[] = {
      {"low health, empty", low, 0, "km.key(16,1)"},
      {"low health, reserved argument", low_with_reserved, 0, "km.key(16,1)"},
      // The slot test comes first: a slot wins over the kind.
      {"low health with a slot", with_slot(CommandKind::LowHealth, 2), 0, "km.key(52,1)"},
      {"skill 1", with_slot(CommandKind::Skill, 1), 2, "km.key(51,1)"},
      {"skill 2", with_slot(CommandKind::Skill, 2), 2, "km.key(52,1)"},
      {"skill 3", with_slot(CommandKind::Skill, 3), 2, "km.key(53,1)"},
      {"slot 0", with_slot(CommandKind::Skill, 0), 2, "km.key(50,1)"},
      {"slot 255, the longest text", with_slot(CommandKind::Skill, 255), 2, "km.key(305,1)"},
      {"none with a slot", with_slot(CommandKind::None, 7), 2, "km.key(57,1)"},
      {"default command", Command{}, 2, ""},
      {"none, reserved argument", none_with_reserved, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const InputEvent ev = to_input_event(row.cmd);
    EXPECT_EQ(ev.kind, row.kind);
    EXPECT_EQ(payload_text(ev), row.text);
    EXPECT_TRUE(zero_after_text(ev));
  }
}

// The encoder reads its clock between the two readings here, so the deadline is at least 120 ms
// past the first and at most 120 ms past the second, however slow the run.
TEST(InputEventTest, DeadlineIs120MsAfterEncoding) {
  const auto before = Clock::now();
  const InputEvent ev = to_input_event(with_slot(CommandKind::Skill, 1));
  const auto after = Clock::now();
  EXPECT_GE(ev.deadline - before, std::chrono::milliseconds(120));
  EXPECT_LE(ev.deadline - after, std::chrono::milliseconds(120));
}

TEST(InputEventTest, PayloadTextStopsAtTheFirstNul) {
  InputEvent ev{};
  // The explicit length 5 carries the bytes behind the NUL into the payload; built from the
  // literal alone, the view would end at "ab" and leave nothing to stop before.
  std::ranges::copy(std::string_view{"ab\0cd", 5}, ev.payload.begin());
  EXPECT_EQ(payload_text(ev), "ab");
  ev.payload.fill('x');  // no NUL at all: the view stops at the array's end
  EXPECT_EQ(payload_text(ev).size(), ev.payload.size());
}

// One counter must serve all ticks: tick 4 finds it at 4, gets slot 2 and so key 52, while a fresh
// counter each tick would give 51 every time.
TEST(InputEventTest, ThirtyTicksGiveTheRunsPayloads) {
  std::int32_t rotation_index = 0;
  for (std::int32_t tick = 0; tick < 30; ++tick) {
    const InputEvent ev = to_input_event(decide(*make_fake_state(tick), rotation_index));
    EXPECT_EQ(ev.kind, 2) << tick;
    EXPECT_EQ(payload_text(ev), "km.key(" + std::to_string(51 + (tick % 3)) + ",1)") << tick;
  }
}

}  // namespace
}  // namespace norvane
