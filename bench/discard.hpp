#pragma once

// Sends standard output to /dev/null for the life of the object, for the parts
// of the benchmark that run the program's own logger.

namespace norvane::bench {

class DiscardStdout {
 public:
  DiscardStdout();
  ~DiscardStdout();
  DiscardStdout(const DiscardStdout&) = delete;
  DiscardStdout& operator=(const DiscardStdout&) = delete;
  DiscardStdout(DiscardStdout&&) = delete;
  DiscardStdout& operator=(DiscardStdout&&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace norvane::bench
