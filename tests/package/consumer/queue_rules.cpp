// The queue's type and every call of it that has a rule, each with the types
// the build gives it: the defaults below keep every rule and must compile; a
// case of the build replaces one of them with a type that breaks that call's
// rule alone, and must not. The element types are compiled in every case, so a
// fault in them fails the case that must compile.

#include <norvane/spsc_queue.hpp>

#include <iterator>
#include <memory>

namespace {

// Built from nothing or from an int, copied and moved.
struct Element {
  Element() = default;
  explicit Element(int /*unused*/) {}
};

// Made in place and never copied or moved, so that neither push can take it:
// g++ would answer a copy push of a move-only type with the move push's
// argument alone and not name the copy push's rule.
struct Pinned {
  Pinned() = default;
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  ~Pinned() = default;
};

// Made and moved, never assigned.
struct NotMoveAssignable {
  NotMoveAssignable() = default;
  NotMoveAssignable(NotMoveAssignable&&) = default;
  NotMoveAssignable& operator=(NotMoveAssignable&&) = delete;
  ~NotMoveAssignable() = default;
};

// A callable that takes the element where it lies, and one that wants an
// element it may move from, which a queue's element in place is not.
struct TakesElement {
  void operator()(Element& /*unused*/) const {}
};
struct TakesRvalue {
  void operator()(Element&& /*unused*/) const {}
};

}  // namespace

#ifndef QUEUE_CAPACITY  // SpscQueue<int, N>
#define QUEUE_CAPACITY 1
#endif
#ifndef QUEUE_ELEMENT  // SpscQueue<T, 1>
#define QUEUE_ELEMENT int
#endif
#ifndef COPIED_ELEMENT  // try_push(const T&)
#define COPIED_ELEMENT Element
#endif
#ifndef EMPLACE_ARGUMENT  // try_emplace into a queue of Element
#define EMPLACE_ARGUMENT int
#endif
#ifndef PUSH_N_ITERATOR  // try_push_n into a queue of std::unique_ptr<int>
#define PUSH_N_ITERATOR std::move_iterator<std::unique_ptr<int>*>
#endif
#ifndef POPPED_ELEMENT  // try_pop(T&)
#define POPPED_ELEMENT std::unique_ptr<int>
#endif
#ifndef VALUE_POPPED_ELEMENT  // try_pop()
#define VALUE_POPPED_ELEMENT std::unique_ptr<int>
#endif
#ifndef CONSUMER  // try_consume from a queue of Element
#define CONSUMER TakesElement
#endif
#ifndef POP_N_OUTPUT  // try_pop_n from a queue of Element
#define POP_N_OUTPUT Element*
#endif

// Compiled, never called.
void queue_calls();
void queue_calls() {
  {
    [[maybe_unused]] norvane::SpscQueue<int, QUEUE_CAPACITY> queue;
  }
  {
    [[maybe_unused]] norvane::SpscQueue<QUEUE_ELEMENT, 1> queue;
  }
  {
    norvane::SpscQueue<COPIED_ELEMENT, 4> queue;
    const COPIED_ELEMENT value{};
    (void)queue.try_push(value);
  }
  {
    norvane::SpscQueue<Element, 4> queue;
    using Argument = EMPLACE_ARGUMENT;
    (void)queue.try_emplace(Argument{});
  }
  {
    norvane::SpscQueue<std::unique_ptr<int>, 4> queue;
    using Iterator = PUSH_N_ITERATOR;
    (void)queue.try_push_n(Iterator{}, 0);
  }
  {
    norvane::SpscQueue<POPPED_ELEMENT, 4> queue;
    POPPED_ELEMENT out{};
    (void)queue.try_pop(out);
  }
  {
    norvane::SpscQueue<VALUE_POPPED_ELEMENT, 4> queue;
    (void)queue.try_pop();
  }
  {
    norvane::SpscQueue<Element, 4> queue;
    (void)queue.try_consume(CONSUMER{});
  }
  {
    norvane::SpscQueue<Element, 4> queue;
    using Output = POP_N_OUTPUT;
    (void)queue.try_pop_n(Output{}, 0);
  }
}
