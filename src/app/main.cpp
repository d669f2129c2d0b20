#ifdef _WIN32
#include <windows.h>
#endif

#include "app/identity.hpp"
#include "app/pipeline.hpp"
#include "core/log.hpp"

// Reads no arguments and no environment; always ends with status 0 when it returns.
// A failure of the platform (a thread that cannot start, memory or output that
// cannot be had) is deliberately not caught: it ends the process abnormally.
int main() {  // NOLINT(bugprone-exception-escape)
#ifdef _WIN32
  // The console must show the UTF-8 lines as UTF-8. A failure changes nothing else.
  SetConsoleOutputCP(65001);
#endif
  norvane::log_info(norvane::kAppTag, "{} v{}.{}.{} — pipeline demo (fake memory, fake input)",
                    norvane::kAppName, norvane::kVersionMajor, norvane::kVersionMinor,
                    norvane::kVersionPatch);
  norvane::run_pipeline();
  return 0;
}
