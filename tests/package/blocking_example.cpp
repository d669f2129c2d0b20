// The blocking queue's example, linked from README.md: a consumer that sleeps
// while the queue is empty and stops when asked. Exits 0 when every element
// came out.
#include <norvane/blocking_spsc_queue.hpp>
#include <thread>

int main() {
  norvane::BlockingSpscQueue<int> queue{64};
  long sum = 0;
  std::jthread consumer{[&](std::stop_token stop) {
    // Empty only once a stop is requested and nothing is left.
    while (auto v = queue.wait_pop(stop)) {
      sum += *v;
    }
  }};
  for (int i = 1; i <= 1000; ++i) {
    queue.wait_push(i);  // sleeps while the queue is full
  }
  consumer.request_stop();
  consumer.join();
  return sum == 500'500 ? 0 : 1;
}
