/*
 * Parses RFC 3339 timestamps; unparsable input yields base::Time().
 */
#include "rawlog/rawlog.h"

namespace rawlog {

base::Time ParseTime(std::string_view s) { return base::ParseRFC3339(s).value_or(base::Time()); }

}  // namespace rawlog
