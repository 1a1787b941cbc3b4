/*
 * Stamps each log message with the local date and time and writes it to standard error as one
 * newline-ended line.
 */
#include "base/log.h"

#include <unistd.h>

#include <ctime>

#include <string>

namespace base {

std::string LogPrefix(long long unix_seconds) {
  std::time_t tt = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // localtime_r fills this local tm rather than shared static storage, so threads do not overwrite
  // each other's time.
  localtime_r(&tt, &tm);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void LogLine(std::string_view message) {
  std::string line = LogPrefix(static_cast<long long>(std::time(nullptr)));
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write(2) so that concurrent lines stay whole.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    // A failed or zero-byte write drops the rest of the line.
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace base
