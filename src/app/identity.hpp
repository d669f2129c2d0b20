#pragma once

#include <cstdint>
#include <string_view>

namespace norvane {

// The application's identity. The dotted version exists only in the banner's format.
inline constexpr char kAppName[] = "Norvane";
inline constexpr std::int32_t kVersionMajor = 0;
inline constexpr std::int32_t kVersionMinor = 1;
inline constexpr std::int32_t kVersionPatch = 0;
inline constexpr std::string_view kAppTag = "app";

// How the program names itself in a message on standard error.
inline constexpr std::string_view kProgramName = "norvane";

}  // namespace norvane
