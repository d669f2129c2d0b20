// The installed ring between two threads, as a user on any architecture runs it:
//   ring_threads CASE      (CASE: a name in the table kCases below)
// The ring starts full, so the consumer's first pops meet the producer's next
// pushes at once, and its capacity is small beside the number of elements, so
// every slot is written and read many times over. Every element must arrive once
// and in order: none lost, none doubled, none invented, none torn. Exits 0 when
// that holds, 1 with the first fault on standard error when it does not.
//
// C++20 and nothing of the program's, so that every compiler and standard
// library the package is built with builds it (libstdc++ 12 has no <format>).

#include <norvane/spsc_ring.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>

namespace {

// Several cache lines on most machines, and far more than one instruction
// copies: a copy torn between two pushes, or a slot read before its push
// finished, leaves fields of two different elements, which no longer agree.
struct Record {
  std::uint64_t sequence = 0;
  std::array<std::uint64_t, 31> derived{};

  bool operator==(const Record&) const = default;
};

template <class T>
T element(std::uint64_t sequence) {
  if constexpr (std::is_same_v<T, Record>) {
    Record record;
    record.sequence = sequence;
    for (std::size_t i = 0; i < record.derived.size(); ++i) {
      // Each field differs from the others and from the same field of the
      // elements before and after this one.
      record.derived[i] = ((sequence + 1) * 0x9e3779b97f4a7c15U) ^ (i << 56U);
    }
    return record;
  } else {
    return sequence;
  }
}

template <class T>
std::uint64_t sequence_of(const T& value) {
  if constexpr (std::is_same_v<T, Record>) {
    return value.sequence;
  } else {
    return value;
  }
}

// Both sides wait by yielding, so that the check also finishes on one processor.
template <class T, std::size_t N>
bool check(std::uint64_t count) {
  auto ring = std::make_unique<norvane::SpscRing<T, N>>();
  for (std::uint64_t n = 0; n < N; ++n) {
    if (!ring->try_push(element<T>(n))) {
      std::fprintf(stderr, "push %llu of %zu into an empty ring failed\n",
                   static_cast<unsigned long long>(n + 1), N);
      return false;
    }
  }
  // Full after N pushes, not N - 1: no slot is kept free.
  if (ring->try_push(element<T>(N))) {
    std::fprintf(stderr, "a full ring of %zu took one more\n", N);
    return false;
  }

  std::atomic<bool> producer_done{false};
  std::thread producer{[&] {
    for (std::uint64_t n = N; n < count;) {
      if (ring->try_push(element<T>(n))) {
        ++n;
      } else {
        std::this_thread::yield();
      }
    }
    // Pairs with the consumer's acquire load: every push is visible once this is.
    producer_done.store(true, std::memory_order_release);
  }};

  // The consumer goes on until the producer has finished and the ring is empty,
  // so a lost element ends the run short and an invented one runs it long,
  // rather than either waiting for ever.
  std::uint64_t due = 0;
  std::uint64_t received = 0;
  std::uint64_t faults = 0;
  for (T out{};;) {
    // Read before the pop and paired with the producer's release store: once
    // the producer has finished, a pop that finds the ring empty is the end.
    const bool finished = producer_done.load(std::memory_order_acquire);
    if (ring->try_pop(out)) {
      const std::uint64_t got = sequence_of(out);
      if (!(out == element<T>(due))) {
        if (faults == 0) {
          std::fprintf(stderr, "element %llu due, %selement %llu popped\n",
                       static_cast<unsigned long long>(due), got == due ? "a torn copy of " : "",
                       static_cast<unsigned long long>(got));
        }
        ++faults;
      }
      // Due from what came, so that one element lost or doubled is one fault.
      due = got + 1;
      ++received;
    } else if (finished) {
      break;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
  if (received != count || faults != 0) {
    std::fprintf(stderr, "%llu elements pushed, %llu popped, %llu of them not the one due\n",
                 static_cast<unsigned long long>(count), static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(faults));
    return false;
  }
  return true;
}

struct Case {
  std::string_view name;
  bool (*run)(std::uint64_t count);
  std::uint64_t count;
};

// Tens of thousands of wraps of each ring: every slot is written and read far
// more often than the ring is long, and the check stays short under an emulator.
constexpr std::array kCases{
    Case{"u64", &check<std::uint64_t, 8>, 400'000},
    Case{"record", &check<Record, 4>, 200'000},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view wanted = argc == 2 ? argv[1] : "";
  for (const Case& c : kCases) {
    if (c.name == wanted) {
      return c.run(c.count) ? 0 : 1;
    }
  }
  std::fprintf(stderr, "usage: ring_threads u64|record\n");
  return 2;
}
