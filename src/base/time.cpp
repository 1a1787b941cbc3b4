/*
 * Parses and prints RFC 3339 times, converts between Unix seconds and proleptic Gregorian dates,
 * and formats durations the way Go prints them. A Time is a Unix second count, a nanosecond part
 * and a display offset. ParseRFC3339 and the local constructors work out the offset and pass all
 * three to FromUnix. RFC3339 and Date add the offset back, then split the seconds into a date and
 * a clock time through toCivil and CivilFromDays. The date conversions use floor division, so
 * instants before 1970 split correctly.
 */
#include "base/time.h"

#include <ctime>

#include <chrono>
#include <cstdio>

namespace base {

namespace {

// Reads s[pos, pos+len) as an unsigned decimal; false unless all are digits.
bool digits(std::string_view s, std::size_t pos, std::size_t len, int& out) {
  // Callers keep pos+len within s: ParseRFC3339 checks the length first, and reads a zone only
  // once its size is 6. At most four digits are read, so v cannot overflow, and out is left
  // unchanged on failure.
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int daysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Time> ParseRFC3339(std::string_view s) {
  constexpr std::size_t kDateTime = 19;  // "2006-01-02T15:04:05"
  // At least one byte must follow the 19 date-time bytes, so s[19] below exists; a bare date-time
  // without a zone fails here.
  if (s.size() < kDateTime + 1) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // The month test comes before daysIn in the same ||, so daysIn only ever sees 1..12. A leap
  // second of 60 is rejected.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }

  std::size_t i = kDateTime;
  std::int32_t nsec = 0;
  if (s[i] == '.') {
    std::size_t first = ++i;
    // The first fraction digit weighs 10^8 ns: ".25" gives 2*100000000 + 5*10000000 = 250000000.
    std::int32_t scale = 100000000;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      nsec += (s[i] - '0') * scale;
      scale /= 10;  // 0 from the tenth digit on: further digits are dropped
    }
    // A dot with no digit after it is an error.
    if (i == first) return std::nullopt;
  }

  // Everything after the seconds or fraction must be exactly "Z" or a six-byte ±hh:mm, so a
  // lower-case "z" or trailing text fails.
  std::string_view zone = s.substr(i);
  std::int32_t offset = 0;
  if (zone != "Z") {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) ||
        zone[3] != ':' || !digits(zone, 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // "+05:30" gives 19800 seconds east of UTC.
    offset = (oh * 60 + om) * 60;
    if (zone[0] == '-') offset = -offset;
  }

  // The fields are wall time in the parsed zone, and subtracting the offset gives UTC: 10:00 at
  // +05:30 is 04:30 UTC.
  std::int64_t sec = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                     second - offset;
  return Time::FromUnix(sec, nsec, offset);
}

Time Time::FromUnix(std::int64_t sec, std::int32_t nsec, std::int32_t offset_sec) {
  Time t;
  t.sec_ = sec;
  t.nsec_ = nsec;
  t.offset_ = offset_sec;
  return t;
}

Time Time::LocalFromUnix(std::int64_t sec, std::int32_t nsec) {
  std::int32_t off = 0;
  // The zero time is not looked up and keeps offset 0. tm_gmtoff is the zone's offset east of UTC
  // at that instant; if localtime_r fails, the offset stays 0.
  if (sec != kZeroUnix) {
    std::time_t tt = static_cast<std::time_t>(sec);
    std::tm tm{};
    if (localtime_r(&tt, &tm) != nullptr) off = static_cast<std::int32_t>(tm.tm_gmtoff);
  }
  return FromUnix(sec, nsec, off);
}

Time Time::LocalFromUnixMillis(std::int64_t ms) {
  std::int64_t sec = ms / 1000;
  // Floor division keeps nsec non-negative: -1 ms gives sec -1 and rem 999, that is 999000000 ns.
  std::int64_t rem = ms % 1000;
  if (rem < 0) {
    rem += 1000;
    sec -= 1;
  }
  return LocalFromUnix(sec, static_cast<std::int32_t>(rem * 1000000));
}

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return LocalFromUnix(ns / 1000000000, static_cast<std::int32_t>(ns % 1000000000));
}

std::int64_t Time::UnixMillis() const { return sec_ * 1000 + nsec_ / 1000000; }
std::int64_t Time::UnixNanos() const { return sec_ * 1000000000 + nsec_; }

std::int64_t Time::MillisSince(const Time& from) const {
  // Split the arithmetic so that spans from the zero time do not overflow.
  std::int64_t dsec = sec_ - from.sec_;
  std::int64_t dns = static_cast<std::int64_t>(nsec_) - from.nsec_;
  // Give dsec and dns the same sign so the total truncates towards zero. From 1.9s to 2.1s, dsec 1
  // and dns -800000000 become 0 and 200000000, which is 200 ms.
  if (dsec > 0 && dns < 0) {
    dsec -= 1;
    dns += 1000000000;
  } else if (dsec < 0 && dns > 0) {
    dsec += 1;
    dns -= 1000000000;
  }
  return dsec * 1000 + dns / 1000000;
}

// Howard Hinnant's civil-date algorithms.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of a year.
  y -= m <= 2;
  // Floor division by 400 years, so negative years land in the right era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the day count of a 400-year cycle; subtracting 719468 moves the origin from the
  // March-based count to the Unix epoch.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate CivilFromDays(std::int64_t z) {
  // Inverse of DaysFromCivil: it moves back to the March-based origin, then splits into era, year
  // of era and day of year.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Months 1 and 2 belong to the following civil year in the March-based count.
  return {y + (m <= 2), static_cast<int>(m), static_cast<int>(d)};
}

namespace {

struct Civil {
  CivilDate date;
  int hour, min, sec;
};

Civil toCivil(std::int64_t local_sec) {
  // Floor split: -1 gives day -1 with 86399 seconds, that is 23:59:59 on the day before the epoch.
  std::int64_t days = local_sec / 86400;
  std::int64_t rem = local_sec % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  return {CivilFromDays(days), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
          static_cast<int>(rem % 60)};
}

}  // namespace

std::string Time::RFC3339() const {
  // Adding the offset turns the UTC instant into the wall clock of its zone.
  Civil c = toCivil(sec_ + offset_);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d",
                        static_cast<long long>(c.date.year), c.date.month, c.date.day, c.hour,
                        c.min, c.sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (nsec_ != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09d", nsec_);
    // Trailing zeros are dropped: 500000000 prints as ".5", and 1 prints as ".000000001".
    int len = 9;
    while (len > 0 && frac[len - 1] == '0') --len;
    out += '.';
    out.append(frac, static_cast<std::size_t>(len));
  }
  // An offset of 0 prints as Z, even when it was parsed from "-00:00".
  if (offset_ == 0) {
    out += 'Z';
  } else {
    int off = offset_;
    char sign = '+';
    if (off < 0) {
      sign = '-';
      off = -off;
    }
    // -19800 prints as "-05:30"; any seconds of the offset are not shown.
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string Time::Date() const {
  Civil c = toCivil(sec_ + offset_);
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.date.year),
                        c.date.month, c.date.day);
  return std::string(buf, static_cast<std::size_t>(n));
}

namespace {

// Appends v / 10^prec with trailing zeros of the fraction dropped, like Go's fmtFrac+fmtInt.
void appendFrac(std::string& out, std::uint64_t v, int prec) {
  // Walks the prec lowest digits from the right and keeps a digit only once a non-zero one has
  // been seen, so only trailing zeros are lost. With prec 6, 1500000 gives "1.5" and 2000000 gives
  // "2" with no point.
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  out += std::to_string(v);
  if (print) {
    out += '.';
    out += digits;
  }
}

}  // namespace

std::string FormatDuration(std::int64_t nanos) {
  if (nanos == 0) return "0s";
  bool neg = nanos < 0;
  // Negating nanos+1 keeps the most negative int64 from overflowing; its magnitude still fits in
  // uint64.
  std::uint64_t u = neg ? static_cast<std::uint64_t>(-(nanos + 1)) + 1 : static_cast<std::uint64_t>(nanos);
  std::string out;
  if (u < 1000000000ULL) {
    std::string unit;
    int prec;
    if (u < 1000ULL) {
      out = std::to_string(u) + "ns";
      return neg ? "-" + out : out;
    } else if (u < 1000000ULL) {
      // Below one second the unit is µs with 3 fraction digits or ms with 6, so 1234 ns prints as
      // "1.234µs".
      prec = 3;
      unit = "\xC2\xB5s";  // µs
    } else {
      prec = 6;
      unit = "ms";
    }
    appendFrac(out, u, prec);
    out += unit;
  } else {
    // From one second up, the value splits into whole minutes and the remaining nanoseconds:
    // 62500000000 gives 1 minute and 2500000000 ns, printed as "1m2.5s".
    std::uint64_t secs_ns = u % 60000000000ULL;
    std::uint64_t mins = u / 60000000000ULL;
    std::string sec_part;
    appendFrac(sec_part, secs_ns, 9);
    sec_part += 's';
    if (mins > 0) {
      std::uint64_t hours = mins / 60;
      mins %= 60;
      std::string prefix;
      // Minutes are printed whenever there are hours, so one hour prints as "1h0m0s".
      if (hours > 0) prefix = std::to_string(hours) + "h";
      prefix += std::to_string(mins) + "m";
      out = prefix + sec_part;
    } else {
      out = sec_part;
    }
  }
  return neg ? "-" + out : out;
}

}  // namespace base
