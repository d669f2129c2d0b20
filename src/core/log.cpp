#include "core/log.hpp"

#include <format>
#include <mutex>
#include <print>
#include <string>

namespace norvane {

void write_log_line(std::FILE* out, std::chrono::sys_time<std::chrono::nanoseconds> now,
                    LogLevel level, std::string_view tag, std::string_view body) {
  // Floored, never rounded: 10:15:59.9996 is still 10:15:59.999.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(now);
  // The body goes in as an argument, never as a format, so braces in it print as
  // they are. No flush here: a console flushes each line itself, and a pipe or a
  // file keeps the stream's own buffering.
  std::println(out, "[{:%H:%M:%S}] [{:5}] [{}] {}", ms, level_name(level), tag, body);
}

namespace detail {

void vprint_message(LogLevel level, std::string_view tag, std::string_view fmt,
                    std::format_args args) {
  const auto now = std::chrono::system_clock::now();
  const std::string body = std::vformat(fmt, args);
  const std::scoped_lock lock{log_mutex};
  write_log_line(stdout, now, level, tag, body);
}

}  // namespace detail

}  // namespace norvane
