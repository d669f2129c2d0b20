/*
 * Swaps descriptor 1 for /dev/null and puts a saved duplicate back on destruction.
 */
#include "bench/discard.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace norvane::bench {

DiscardStdout::DiscardStdout() : saved_{::dup(STDOUT_FILENO)} {
  // Text buffered earlier must leave by the original output before the descriptor changes.
  std::fflush(stdout);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
    throw std::runtime_error("cannot send standard output to /dev/null");
  }
  ::close(null);
}

DiscardStdout::~DiscardStdout() {
  // Lines still buffered go to /dev/null, not to the restored output.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
}

}  // namespace norvane::bench
