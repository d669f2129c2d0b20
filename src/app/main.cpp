#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <print>
#include <system_error>

#include "app/identity.hpp"
#include "app/pipeline.hpp"
#include "core/log.hpp"

namespace {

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
  std::println(stderr, "{}: cannot write standard output: {}", norvane::kProgramName,
               std::generic_category().message(error));
  return 1;
}

}  // namespace

// Reads no arguments and no environment. Ends with status 0 once every line has
// been written, 1 when standard output could not be written. Any other failure
// of the platform (a thread that cannot start, memory that cannot be had, a
// write that fails while the run is under way) is deliberately not caught: it
// ends the process abnormally.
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
