#pragma once

// Sends standard output to /dev/null for the life of the object, for the parts
// of the benchmark and the trace that run the program's own logger: its lines
// cost what writing to a file costs, not what a terminal makes of them, and
// they stay out of the tools' own output.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace norvane::harness {

class DiscardStdout {
 public:
  DiscardStdout() : saved_{::dup(STDOUT_FILENO)} {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      throw std::runtime_error("cannot send standard output to /dev/null");
    }
    ::close(null);
  }
  ~DiscardStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  DiscardStdout(const DiscardStdout&) = delete;
  DiscardStdout& operator=(const DiscardStdout&) = delete;
  DiscardStdout(DiscardStdout&&) = delete;
  DiscardStdout& operator=(DiscardStdout&&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace norvane::harness
