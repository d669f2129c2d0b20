#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane::test {

// A small generator of batch sizes, pauses and call choices (xorshift): one per
// thread, each from its own seed, so that the two sides' choices do not line up,
// and the same every run.
struct Dice {
  std::uint64_t state;
  std::size_t roll(std::size_t sides) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % sides);
  }
};

}  // namespace norvane::test
