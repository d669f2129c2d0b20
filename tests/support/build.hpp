#pragma once

namespace norvane::test {

// True in the ThreadSanitizer and AddressSanitizer builds, where the same work
// runs several times slower. The build passes it in from its sanitizer setting,
// the one place that knows.
inline constexpr bool kSanitizedBuild = NORVANE_SANITIZED != 0;

}  // namespace norvane::test
