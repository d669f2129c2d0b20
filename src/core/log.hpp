#pragma once

// The logger: the one writer of standard output. Any thread may call it at any
// time; a call prints at most one whole line,
//
//   [hh:mm:ss.mmm] [LEVEL] [tag] message
//
// with the UTC time of day floored to the millisecond. Calls below `min_level`
// cost one relaxed load and nothing else. The message is formatted before the
// lock is taken, so only composing and writing the line is serialised.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <format>
#include <mutex>
#include <string_view>
#include <utility>

namespace norvane {

enum class LogLevel : std::int32_t {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
};

// Five characters for every level, so the columns after it line up; "?????" for
// a value that names no level.
[[nodiscard]] constexpr std::string_view level_name(LogLevel level) noexcept {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO ";
    case LogLevel::Warn: return "WARN ";
    case LogLevel::Error: return "ERROR";
  }
  return "?????";
}

// Calls below this level print nothing. Loaded relaxed: it orders nothing else.
inline constinit std::atomic<LogLevel> min_level{LogLevel::Info};

// Keeps the lines of different threads apart. Taken only inside the logger.
inline constinit std::mutex log_mutex;

// Writes one finished line to `out` with a single print call. The caller holds
// log_mutex. Separate from log_message so that the line's layout can be checked
// against a chosen time and stream.
void write_log_line(std::FILE* out, std::chrono::sys_time<std::chrono::nanoseconds> now,
                    LogLevel level, std::string_view tag, std::string_view body);

namespace detail {

// Formats the body, then writes the line under log_mutex. Out of line, with the
// arguments type-erased, so that the formatting machinery is compiled once, in
// log.cpp, rather than again in every source that logs.
void vprint_message(LogLevel level, std::string_view tag, std::string_view fmt,
                    std::format_args args);

// Everything after the level check: kept out of line so that the check itself,
// one relaxed load and a compare, is all that a filtered call inlines into its
// caller.
template <class... Args>
[[gnu::noinline]] void print_message(LogLevel level, std::string_view tag,
                                     std::format_string<Args...> fmt, Args&&... args) {
  vprint_message(level, tag, fmt.get(), std::make_format_args(args...));
}

}  // namespace detail

template <class... Args>
void log_message(LogLevel level, std::string_view tag, std::format_string<Args...> fmt,
                 Args&&... args) {
  // Levels compare by their numbers, so an unnamed value above Error still prints
  // and a negative one never does.
  if (level < min_level.load(std::memory_order_relaxed)) {
    return;
  }
  detail::print_message(level, tag, fmt, std::forward<Args>(args)...);
}

template <class... Args>
void log_trace(std::string_view tag, std::format_string<Args...> fmt, Args&&... args) {
  log_message(LogLevel::Trace, tag, fmt, std::forward<Args>(args)...);
}

template <class... Args>
void log_debug(std::string_view tag, std::format_string<Args...> fmt, Args&&... args) {
  log_message(LogLevel::Debug, tag, fmt, std::forward<Args>(args)...);
}

template <class... Args>
void log_info(std::string_view tag, std::format_string<Args...> fmt, Args&&... args) {
  log_message(LogLevel::Info, tag, fmt, std::forward<Args>(args)...);
}

template <class... Args>
void log_warn(std::string_view tag, std::format_string<Args...> fmt, Args&&... args) {
  log_message(LogLevel::Warn, tag, fmt, std::forward<Args>(args)...);
}

template <class... Args>
void log_error(std::string_view tag, std::format_string<Args...> fmt, Args&&... args) {
  log_message(LogLevel::Error, tag, fmt, std::forward<Args>(args)...);
}

}  // namespace norvane
