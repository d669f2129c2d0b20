// The installed queue between two threads, as a user on any architecture runs it:
//   queue_threads CASE     (CASE: a name in the table kCases below)
// Each case runs its element type through a queue of fixed capacity, every slot
// in use when it is full, and one of run-time capacity, which leaves slots over.
// Each queue starts full, so the consumer's first pops meet the producer's next
// pushes at once, and is small beside the number of elements, so every slot is
// constructed into and destroyed many times over. The producer takes turns at
// try_push, try_emplace and try_push_n, the consumer at try_pop, try_consume and
// try_pop_n, so that each single call meets each bulk call on the other side.
// Every element must arrive once and in order: none lost, none doubled, none
// invented, none torn; a push that finds no room must leave its element as it
// was; and once the queue is gone, with elements still in it, none may be left
// alive. Exits 0 when that holds, 1 with the first fault on standard error when
// it does not.
//
// C++17 and nothing of the program's, so that every compiler, standard and
// standard library the queue is built with builds it (libstdc++ 12 has no
// <format>).

#include <norvane/spsc_queue.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace {

// Several cache lines on most machines, and far more than one instruction
// copies: a copy torn between two pushes, or a slot read before its
// construction finished, leaves fields of two different elements, which no
// longer agree.
struct Record {
  std::uint64_t sequence = 0;
  std::array<std::uint64_t, 31> derived{};

  Record() = default;
  explicit Record(std::uint64_t n) : sequence(n) {
    for (std::size_t i = 0; i < derived.size(); ++i) {
      // Each field differs from the others and from the same field of the
      // elements before and after this one.
      derived[i] = ((n + 1) * 0x9e3779b97f4a7c15U) ^ (i << 56U);
    }
  }
  bool operator==(const Record& other) const {
    return sequence == other.sequence && derived == other.derived;
  }
};

// Moved, never copied, and counted while alive: an element the queue destroys
// twice, or never, leaves the count off 0.
struct Token {
  static constexpr std::uint64_t kMovedFrom = ~std::uint64_t{0};
  static inline std::atomic<long> live{0};

  std::uint64_t sequence = kMovedFrom;

  Token() { live.fetch_add(1, std::memory_order_relaxed); }
  explicit Token(std::uint64_t n) : sequence(n) { live.fetch_add(1, std::memory_order_relaxed); }
  Token(Token&& other) noexcept : sequence(std::exchange(other.sequence, kMovedFrom)) {
    live.fetch_add(1, std::memory_order_relaxed);
  }
  Token& operator=(Token&& other) noexcept {
    sequence = std::exchange(other.sequence, kMovedFrom);
    return *this;
  }
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  ~Token() { live.fetch_sub(1, std::memory_order_relaxed); }

  bool operator==(const Token& other) const { return sequence == other.sequence; }
};

std::uint64_t sequence_of(std::uint64_t value) { return value; }
std::uint64_t sequence_of(const Record& value) { return value.sequence; }
std::uint64_t sequence_of(const Token& value) { return value.sequence; }

// The most elements one bulk call pushes or pops: fewer than either queue's
// capacity, more than the room a queue usually has.
constexpr std::size_t kBatch = 3;

// try_push(const T&) for the elements that copy, try_push(T&&) for those that
// do not; a push that fails must not have moved from its element.
template <class T, class Queue>
bool push_one(Queue& queue, std::uint64_t n, bool& intact) {
  if constexpr (std::is_copy_constructible_v<T>) {
    const T value(n);
    return queue.try_push(value);
  } else {
    T value(n);
    if (queue.try_push(std::move(value))) {
      return true;
    }
    intact = intact && sequence_of(value) == n;
    return false;
  }
}

// Both sides wait by yielding, so that the check also finishes on one processor.
template <class T, class Queue>
bool check(Queue& queue, const char* form, std::uint64_t count) {
  const std::size_t capacity = queue.capacity();
  bool intact = true;  // written by the pushes alone, read once the producer is joined
  for (std::uint64_t n = 0; n < capacity; ++n) {
    if (!push_one<T>(queue, n, intact)) {
      std::fprintf(stderr, "%s: push %llu of %zu into an empty queue failed\n", form,
                   static_cast<unsigned long long>(n + 1), capacity);
      return false;
    }
  }
  // Full after capacity() pushes, not one fewer and not one for every slot.
  if (push_one<T>(queue, capacity, intact) || queue.size() != capacity) {
    std::fprintf(stderr, "%s: a full queue of %zu took one more or holds %zu\n", form, capacity,
                 queue.size());
    return false;
  }
  if (!intact) {
    std::fprintf(stderr, "%s: a push into the full queue moved from its element\n", form);
    return false;
  }

  std::atomic<bool> producer_done{false};
  std::thread producer{[&] {
    std::array<T, kBatch> batch{};
    for (std::uint64_t n = capacity; n < count;) {
      std::uint64_t pushed = 0;
      switch (n % 3) {
        case 0: pushed = push_one<T>(queue, n, intact) ? 1 : 0; break;
        case 1: pushed = queue.try_emplace(n) ? 1 : 0; break;
        default: {
          const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBatch, count - n));
          for (std::size_t i = 0; i < wanted; ++i) {
            batch[i] = T(n + i);
          }
          pushed = queue.try_push_n(std::make_move_iterator(batch.begin()), wanted);
          // Those it had no room for are not moved from.
          for (auto i = static_cast<std::size_t>(pushed); i < wanted; ++i) {
            intact = intact && sequence_of(batch[i]) == n + i;
          }
        }
      }
      if (pushed == 0) {
        std::this_thread::yield();
      }
      n += pushed;
    }
    // Pairs with the consumer's acquire load: every push is visible once this is.
    producer_done.store(true, std::memory_order_release);
  }};

  // The consumer goes on until the producer has finished and the queue is empty,
  // so a lost element ends the run short and an invented one runs it long,
  // rather than either waiting for ever.
  std::uint64_t due = 0;
  std::uint64_t received = 0;
  std::uint64_t faults = 0;
  const auto take = [&](const T& value) {
    const std::uint64_t got = sequence_of(value);
    if (!(value == T(due))) {
      if (faults == 0) {
        std::fprintf(stderr, "%s: element %llu due, %selement %llu popped\n", form,
                     static_cast<unsigned long long>(due), got == due ? "a torn copy of " : "",
                     static_cast<unsigned long long>(got));
      }
      ++faults;
    }
    // Due from what came, so that one element lost or doubled is one fault.
    due = got + 1;
    ++received;
  };
  std::array<T, kBatch> out{};
  for (std::uint64_t round = 0;; ++round) {
    // Read before the pop and paired with the producer's release store: once
    // the producer has finished, a pop that finds the queue empty is the end.
    const bool finished = producer_done.load(std::memory_order_acquire);
    std::size_t popped = 0;
    switch (round % 3) {
      case 0: {
        T value{};
        if (queue.try_pop(value)) {
          take(value);
          popped = 1;
        }
        break;
      }
      case 1: popped = queue.try_consume([&](T& value) { take(value); }) ? 1 : 0; break;
      default: {
        popped = queue.try_pop_n(out.begin(), kBatch);
        std::for_each_n(out.begin(), popped, take);
      }
    }
    if (popped != 0) {
      continue;
    }
    if (finished) {
      break;
    }
    std::this_thread::yield();
  }
  producer.join();
  if (!intact) {
    std::fprintf(stderr, "%s: a push that found the queue full moved from its element\n", form);
    return false;
  }
  if (received != count || faults != 0) {
    std::fprintf(stderr, "%s: %llu elements pushed, %llu popped, %llu of them not the one due\n",
                 form, static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(received),
                 static_cast<unsigned long long>(faults));
    return false;
  }
  // Left in the queue for its destructor.
  return queue.try_emplace(count) && queue.try_emplace(count + 1);
}

// The element type through a queue of fixed capacity N and one of run-time
// capacity `capacity`, each on the heap as a large one would be.
template <class T, std::size_t N, std::size_t capacity>
bool run(std::uint64_t count) {
  const long live_before = Token::live.load(std::memory_order_relaxed);
  bool passed = check<T>(*std::make_unique<norvane::SpscQueue<T, N>>(), "fixed", count) &&
                check<T>(*std::make_unique<norvane::SpscQueue<T>>(capacity), "run-time", count);
  const long live = Token::live.load(std::memory_order_relaxed) - live_before;
  if (live != 0) {
    std::fprintf(stderr, "%ld elements alive that the queues should have destroyed\n", live);
    passed = false;
  }
  return passed;
}

struct Case {
  std::string_view name;
  bool (*run)(std::uint64_t count);
  std::uint64_t count;
};

// Tens of thousands of wraps of each queue: every slot is constructed into and
// destroyed far more often than the queue is long, and the check stays short
// under an emulator. The fixed capacities are powers of two, so that every slot
// is in use when the queue is full; the run-time ones are not.
constexpr std::array kCases{
    Case{"u64", &run<std::uint64_t, 8, 5>, 400'000},
    Case{"record", &run<Record, 4, 6>, 200'000},
    Case{"move-only", &run<Token, 4, 7>, 200'000},
};

}  // namespace

int main(int argc, char** argv) {
  const std::string_view wanted = argc == 2 ? argv[1] : "";
  for (const Case& c : kCases) {
    if (c.name == wanted) {
      return c.run(c.count) ? 0 : 1;
    }
  }
  std::fprintf(stderr, "usage: queue_threads u64|record|move-only\n");
  return 2;
}
