#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/identity.hpp"
#include "app/pipeline.hpp"
#include "core/log.hpp"

namespace {

// Says on standard error why standard output failed. Written with C's stdio,
// which reports a failure by its result and never throws: when standard error
// is closed or full as well the line is lost, and the status alone tells.
void say_output_failed(int error) noexcept {
  // Every other thread has been joined by now, so strerror's buffer is ours.
  const char* const reason = std::strerror(error);  // NOLINT(concurrency-mt-unsafe)
  (void)std::fprintf(stderr, "%.*s: cannot write standard output: %s\n",
                     static_cast<int>(norvane::kProgramName.size()), norvane::kProgramName.data(),
                     reason);
}

// Standard output redirected to a file or a pipe holds the run's lines in its
// buffer until now, and a write that fails here would otherwise only show in the
// C runtime's final flush, which drops the error. Flushed and checked here, a
// run whose lines did not all arrive ends with a word on standard error and
// status 1 instead of reporting success.
[[nodiscard]] int finish_output() {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) {
    return 0;
  }
  const int error = errno != 0 ? errno : EIO;
  say_output_failed(error);
  return 1;
}

}  // namespace

// Reads no arguments and no environment. Ends with status 0 once every line has
// been written, 1 when standard output could not be written, whether or not
// standard error could take the word about it. Any other failure of the platform
// (a thread that cannot start, memory that cannot be had, a write that fails
// while the run is under way) is deliberately not caught: it ends the process
// abnormally.
int main() {  // NOLINT(bugprone-exception-escape)
#ifdef _WIN32
  // The console must show the UTF-8 lines as UTF-8. A failure changes nothing else.
  SetConsoleOutputCP(65001);
#endif
  norvane::log_info(norvane::kAppTag, "{} v{}.{}.{} — pipeline demo (fake memory, fake input)",
                    norvane::kAppName, norvane::kVersionMajor, norvane::kVersionMinor,
                    norvane::kVersionPatch);
  norvane::run_pipeline();
  return finish_output();
}
