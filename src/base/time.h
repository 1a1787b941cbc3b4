// A point in time that keeps the zone offset it was read or made in, so that
// it is written back the way it came (transcript offsets stay, the clock's
// local zone stays). Comparisons are by instant, whatever the offsets.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Time {
 public:
  // Seconds from 1970-01-01T00:00:00Z to 0001-01-01T00:00:00Z, the zero time.
  static constexpr std::int64_t kZeroUnix = -62135596800;

  // The zero time: the first instant of year 1, UTC.
  constexpr Time() = default;
  // An instant with the zone offset (seconds east of UTC) it is shown in.
  static Time FromUnix(std::int64_t sec, std::int32_t nsec, std::int32_t offset_sec = 0);
  // An instant shown in the machine's local zone at that instant.
  static Time LocalFromUnix(std::int64_t sec, std::int32_t nsec = 0);
  static Time LocalFromUnixMillis(std::int64_t ms);
  // The system clock, in the local zone.
  static Time Now();

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  std::int64_t UnixSeconds() const { return sec_; }
  std::int32_t Nanos() const { return nsec_; }
  std::int32_t Offset() const { return offset_; }
  std::int64_t UnixMillis() const;
  std::int64_t UnixNanos() const;

  // The same instant in another zone.
  Time In(std::int32_t offset_sec) const { return FromUnix(sec_, nsec_, offset_sec); }
  Time Local() const { return LocalFromUnix(sec_, nsec_); }

  bool Before(const Time& o) const { return *this < o; }
  bool After(const Time& o) const { return o < *this; }

  // Whole milliseconds from `from` to this time, truncated towards zero.
  std::int64_t MillisSince(const Time& from) const;

  // RFC 3339 with up to nine fraction digits (trailing zeros dropped, none when
  // zero) and "Z" or a signed hh:mm offset.
  std::string RFC3339() const;
  // The calendar date in this time's zone as YYYY-MM-DD.
  std::string Date() const;

  // By instant: two times with different offsets for one instant are equal.
  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) {
    if (auto c = a.sec_ <=> b.sec_; c != 0) return c;
    return a.nsec_ <=> b.nsec_;
  }

 private:
  std::int64_t sec_ = kZeroUnix;
  std::int32_t nsec_ = 0;
  std::int32_t offset_ = 0;
};

struct CivilDate {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// Parses an RFC 3339 date and time as Claude Code and the annotation file
// write it: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" with an
// upper-case T and Z, seconds required, the fraction kept to the nanosecond
// (further digits dropped). The time keeps the parsed offset. No value for
// anything else, the empty text included.
std::optional<Time> ParseRFC3339(std::string_view s);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d);
CivilDate CivilFromDays(std::int64_t days);

// A duration as Go prints one: "1.234s", "850ms", "1m2.5s", "0s".
std::string FormatDuration(std::int64_t nanos);

}  // namespace base
