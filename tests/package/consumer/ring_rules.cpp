// One ring type, RING_ELEMENT and RING_CAPACITY given by the build: either one
// that keeps the rules of the ring's requires-clause, which must compile, or one
// that breaks one of them, which must not. The element types are compiled in
// every case, so a fault in them fails the case that must compile.

#include <norvane/spsc_ring.hpp>

namespace {

// Constructed from an int and in no other way.
struct NotDefaultConstructible {
  explicit NotDefaultConstructible(int /*unused*/) {}
};

// Made and copied, never assigned.
struct NotCopyAssignable {
  NotCopyAssignable() = default;
  NotCopyAssignable(const NotCopyAssignable&) = default;
  NotCopyAssignable& operator=(const NotCopyAssignable&) = delete;
  ~NotCopyAssignable() = default;
};

// Naming the type checks its constraints; the assertion makes it complete.
using Ring = norvane::SpscRing<RING_ELEMENT, RING_CAPACITY>;
static_assert(Ring::kCapacity == RING_CAPACITY);

}  // namespace
