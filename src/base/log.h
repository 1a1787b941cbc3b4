// The program's own log lines: standard error, each line prefixed with the
// local date and time as "YYYY/MM/DD HH:MM:SS ". Safe from any thread; a line
// is written with one call so lines from several threads do not interleave.
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace base {

void LogLine(std::string_view message);

template <class... Args>
void Logf(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}

// The prefix for the given Unix time in the local zone (exposed for tests).
std::string LogPrefix(long long unix_seconds);

}  // namespace base
