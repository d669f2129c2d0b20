// Drives small queues of objects with an arbitrary sequence of every call from
// one thread and compares every answer, every element popped and the count of
// live elements with a bounded deque after each call. The element throws on the
// construction or assignment that the input arms, so that each call's way out
// by an exception is driven as often as its ordinary one.
//
// The input: its first byte picks the queue (a fixed capacity of 1, 2, 3, 5 or
// 8, the blocking queue with one of those when bit 3 is set, or a run-time one
// of 1 to 32); each later byte is a call, its low three bits which one and the
// rest its argument (a pop's which pop it is). On the blocking queue, a bit of
// the argument turns a push or a pop into its waiting form with a time-out of
// zero, or a stop already requested, which must answer as the call that only
// tries does.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include <norvane/blocking_spsc_queue.hpp>
#include <norvane/spsc_queue.hpp>

namespace {

struct Planted {};

// Counts its live objects. The construction or assignment that the armed
// countdown reaches throws, before it changes anything, source included. A
// moved-from element holds kMovedFrom. Its seal tells an element from storage
// that holds none: reading or destroying one that is not there aborts.
class Item {
 public:
  static constexpr std::uint64_t kMovedFrom = ~std::uint64_t{0};
  static inline long live = 0;
  // 1: the next construction or assignment throws; 0: none does.
  static inline unsigned countdown = 0;

  // The harness's own elements: made without counting towards the countdown.
  struct Quiet {};
  Item(std::uint64_t v, Quiet /*quiet*/) : value_{v} { seal(); }

  explicit Item(std::uint64_t v) : value_{v} { admit(); }
  Item(const Item& other) : value_{other.get()} { admit(); }
  Item(Item&& other) : value_{other.get()} {
    admit();
    other.value_ = kMovedFrom;
  }
  Item& operator=(const Item& other) {
    check();
    const std::uint64_t v = other.get();
    fault();
    value_ = v;
    return *this;
  }
  Item& operator=(Item&& other) {
    check();
    const std::uint64_t v = other.get();
    fault();
    value_ = v;
    other.value_ = kMovedFrom;
    return *this;
  }
  ~Item() {
    check();
    // Through a volatile glvalue, so that the store to a dying object stays.
    *static_cast<volatile std::uint64_t*>(&seal_) = 0;
    --live;
  }

  [[nodiscard]] std::uint64_t get() const {
    check();
    return value_;
  }

 private:
  static constexpr std::uint64_t kSeal = 0x1f2e3d4c5b6a7988U;
  static void fault() {
    if (countdown > 0 && --countdown == 0) {
      throw Planted{};
    }
  }
  void check() const {
    if (seal_ != kSeal) {
      std::abort();
    }
  }
  void seal() {
    seal_ = kSeal;
    ++live;
  }
  void admit() {
    fault();
    seal();
  }

  std::uint64_t value_;
  std::uint64_t seal_ = 0;
};

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// What a bulk push asked of its iterator.
struct Use {
  std::size_t reads = 0;
  std::size_t steps = 0;
};

// The harness's elements as an input iterator, read as std::copy_n reads: each
// element once, in order, and a step only off the one just read. Anything else
// aborts; the caller checks that there was no step past the last one read.
class OnePass {
 public:
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  using iterator_concept = std::input_iterator_tag;

  OnePass(std::vector<Item>& items, Use& use) : items_{&items}, use_{&use} {}
  Item& operator*() const {
    require(at_ == use_->reads && at_ < items_->size());
    ++use_->reads;
    return (*items_)[at_];
  }
  OnePass& operator++() {
    require(at_ + 1 == use_->reads);
    ++use_->steps;
    ++at_;
    return *this;
  }
  void operator++(int) { ++*this; }

 private:
  std::vector<Item>* items_;
  Use* use_;
  std::size_t at_ = 0;
};
static_assert(std::input_iterator<OnePass> && !std::forward_iterator<OnePass>);

struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  [[nodiscard]] bool done() const { return at == bytes.size(); }
  std::uint8_t next() { return bytes[at++]; }
};

// A stop already requested: a stoppable wait on it tries once.
std::stop_token stopped() {
  std::stop_source source;
  source.request_stop();
  return source.get_token();
}

template <class Queue>
constexpr bool kBlocking = requires(Queue& q) { q.wait_pop_for(std::chrono::seconds(0)); };

template <class Queue>
void run(Queue& queue, std::size_t capacity, Input& in) {
  const std::stop_token stop = stopped();
  std::deque<std::uint64_t> model;
  std::uint64_t next = 1;
  constexpr std::uint64_t kSentinel = 0xdeadU;
  while (!in.done()) {
    const std::uint8_t byte = in.next();
    const unsigned arg = byte >> 3U;
    const bool full = model.size() == capacity;
    const unsigned armed = Item::countdown;
    bool threw = false;
    switch (byte & 7U) {
      case 0:    // try_push(const T&)
      case 1:    // try_push(T&&)
      case 2: {  // try_emplace
        Item source{next, Item::Quiet{}};
        bool pushed = false;
        try {
          const unsigned call = byte & 7U;
          if constexpr (kBlocking<Queue>) {
            if ((arg & 1U) != 0) {
              pushed = call == 0
                           ? queue.wait_push_for(std::as_const(source), std::chrono::seconds(0))
                       : call == 1 ? queue.wait_push_for(std::move(source), std::chrono::seconds(0))
                                   : queue.wait_push(std::as_const(source), stop);
            }
          }
          if (!kBlocking<Queue> || (arg & 1U) == 0) {
            pushed = call == 0   ? queue.try_push(std::as_const(source))
                     : call == 1 ? queue.try_push(std::move(source))
                                 : queue.try_emplace(next);
          }
        } catch (const Planted&) {
          threw = true;
        }
        // One construction, and only when there is room.
        require(threw == (!full && armed == 1));
        require(threw || pushed == !full);
        if (pushed) {
          model.push_back(next);
        }
        // Moved from when it was moved in, and only then.
        require(source.get() == (pushed && (byte & 7U) == 1 ? Item::kMovedFrom : next));
        ++next;
        break;
      }
      case 3: {  // try_push_n, by copy or through a std::move_iterator
        const std::size_t count = arg >> 1U;
        const bool by_move = (arg & 1U) != 0;
        std::vector<Item> sources;
        sources.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
          sources.emplace_back(next + k, Item::Quiet{});
        }
        const std::size_t room = capacity - model.size();
        const std::size_t n = std::min(room, count);
        Use use;
        const OnePass first{sources, use};
        std::size_t pushed = 0;
        try {
          pushed = by_move ? queue.try_push_n(std::make_move_iterator(first), count)
                           : queue.try_push_n(first, count);
        } catch (const Planted&) {
          threw = true;
        }
        // The construction the countdown reaches throws; those before it stay.
        const bool fires = armed >= 1 && armed <= n;
        require(threw == fires);
        const std::size_t done = fires ? armed - 1 : n;
        require(threw || pushed == n);
        // Read up to the one that threw, or each one pushed, and stepped off all
        // but the last one read.
        require(use.reads == (fires ? armed : n));
        require(use.steps == (use.reads == 0 ? 0 : use.reads - 1));
        for (std::size_t k = 0; k < count; ++k) {
          if (k < done) {
            model.push_back(next + k);
          }
          require(sources[k].get() == (by_move && k < done ? Item::kMovedFrom : next + k));
        }
        next += count;
        break;
      }
      case 4: {  // try_pop into an element there, or by value when the argument says so
        const bool by_value = (arg & 1U) != 0;
        Item out{kSentinel, Item::Quiet{}};
        std::uint64_t got = kSentinel;
        bool popped = false;
        try {
          // The blocking queue's waiting pops, by value as try_pop() is.
          const bool waits = kBlocking<Queue> && (arg & 2U) != 0;
          if (by_value || waits) {
            // Built where it stands, so that a pop moves its element once.
            const std::optional<Item> value = [&]() -> std::optional<Item> {
              if constexpr (kBlocking<Queue>) {
                if (waits) {
                  return (arg & 4U) != 0 ? queue.wait_pop(stop)
                                         : queue.wait_pop_for(std::chrono::seconds(0));
                }
              }
              return queue.try_pop();
            }();
            popped = value.has_value();
            got = popped ? value->get() : kSentinel;
          } else {
            popped = queue.try_pop(out);
            got = out.get();
          }
        } catch (const Planted&) {
          threw = true;
        }
        require(threw == (!model.empty() && armed == 1));
        require(threw || popped == !model.empty());
        if (popped) {
          require(got == model.front());
          model.pop_front();
        } else {
          require(out.get() == kSentinel);
        }
        break;
      }
      case 5: {  // a look with front(), then pop() when the argument says so
        if ((arg & 2U) != 0) {
          Item* oldest = queue.front();
          require((oldest != nullptr) == !model.empty());
          if (oldest != nullptr) {
            require(oldest->get() == model.front());
            require(queue.front() == oldest);
            if ((arg & 1U) != 0) {
              queue.pop();
              model.pop_front();
            }
          }
          require(Item::countdown == armed);  // nothing copied, moved or assigned
          break;
        }
        // try_consume, its callable throwing when the argument says so
        const bool throws = (arg & 1U) != 0;
        bool called = false;
        bool consumed = false;
        try {
          consumed = queue.try_consume([&](Item& oldest) {
            called = true;
            require(oldest.get() == model.front());
            require(Item::live == static_cast<long>(model.size()));
            if (throws) {
              throw Planted{};
            }
          });
        } catch (const Planted&) {
          threw = true;
        }
        require(called == !model.empty());
        require(threw == (called && throws));
        require(consumed == (called && !throws));
        // Where it lies: never copied, moved or assigned.
        require(Item::countdown == armed);
        if (consumed) {
          model.pop_front();
        }
        break;
      }
      case 6: {  // try_pop_n, into elements there or through a back inserter
        const std::size_t count = arg >> 1U;
        const bool append = (arg & 1U) != 0;
        std::vector<Item> outs;
        outs.reserve(count);  // so that no growth copies what was popped
        if (!append) {
          for (std::size_t k = 0; k < count; ++k) {
            outs.emplace_back(kSentinel, Item::Quiet{});
          }
        }
        const std::size_t n = std::min(model.size(), count);
        std::size_t popped = 0;
        try {
          popped = append ? queue.try_pop_n(std::back_inserter(outs), count)
                          : queue.try_pop_n(outs.begin(), count);
        } catch (const Planted&) {
          threw = true;
        }
        const bool fires = armed >= 1 && armed <= n;
        require(threw == fires);
        const std::size_t done = fires ? armed - 1 : n;
        require(threw || popped == n);
        require(outs.size() == (append ? done : count));
        for (std::size_t k = 0; k < outs.size(); ++k) {
          require(outs[k].get() == (k < done ? model[k] : kSentinel));
        }
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(done));
        break;
      }
      default:  // arms the countdown, or disarms it with 0
        Item::countdown = arg % 8;
        break;
    }
    // The harness's own elements are gone: what lives is what the queue holds.
    require(Item::live == static_cast<long>(model.size()));
    require(queue.size() == model.size());
    require(queue.empty() == model.empty());
    require(queue.capacity() == capacity);
  }
  Item::countdown = 0;
  // An even number of calls drains the queue; an odd one leaves what it holds to
  // its destructor.
  if (in.bytes.size() % 2 == 0) {
    std::vector<Item> rest;
    require(queue.try_pop_n(std::back_inserter(rest), capacity + 1) == model.size());
    for (std::size_t k = 0; k < rest.size(); ++k) {
      require(rest[k].get() == model[k]);
    }
  }
}

template <std::size_t N>
void run_fixed(Input& in, bool blocking) {
  if (blocking) {
    norvane::BlockingSpscQueue<Item, N> queue;
    run(queue, N, in);
  } else {
    norvane::SpscQueue<Item, N> queue;
    run(queue, N, in);
  }
  require(Item::live == 0);
}

void run_sized(std::size_t capacity, Input& in) {
  {
    norvane::SpscQueue<Item> queue{capacity};
    run(queue, capacity, in);
  }
  require(Item::live == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  Item::live = 0;
  Item::countdown = 0;
  Input in{{data + 1, size - 1}};
  // The smallest queues, where full and empty are one call apart, get as much
  // attention as a roomier one; 3 and 5 leave slots beyond the capacity.
  const bool blocking = (data[0] & 8U) != 0;
  switch (data[0] & 7U) {
    case 0: run_fixed<1>(in, blocking); break;
    case 1: run_fixed<2>(in, blocking); break;
    case 2: run_fixed<3>(in, blocking); break;
    case 3: run_fixed<5>(in, blocking); break;
    case 4: run_fixed<8>(in, blocking); break;
    default: run_sized((data[0] >> 3U) + 1U, in); break;
  }
  return 0;
}
