#include "rawlog/rawlog.h"

#include <cstdint>

namespace rawlog {

namespace {

// Reads s[pos, pos+len) as an unsigned decimal; false unless all are digits.
bool Digits(std::string_view s, std::size_t pos, std::size_t len, int& out) {
  int v = 0;
  for (std::size_t i = pos; i < pos + len; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Accepts exactly "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)" with an
// upper-case T and Z, as the transcripts write it. A fraction longer than nine
// digits is cut to the nanosecond.
base::Time ParseTime(std::string_view s) {
  constexpr std::size_t kDateTime = 19;  // "2006-01-02T15:04:05"
  if (s.size() < kDateTime + 1) return {};
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
      !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) || s[13] != ':' ||
      !Digits(s, 14, 2, minute) || s[16] != ':' || !Digits(s, 17, 2, second)) {
    return {};
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysIn(month, year) || hour > 23 ||
      minute > 59 || second > 59) {
    return {};
  }

  std::size_t i = kDateTime;
  std::int32_t nsec = 0;
  if (s[i] == '.') {
    ++i;
    std::size_t first = i;
    std::int32_t scale = 100000000;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      nsec += (s[i] - '0') * scale;
      scale /= 10;  // 0 from the tenth digit on: further digits are dropped
    }
    if (i == first) return {};
  }

  std::string_view zone = s.substr(i);
  std::int32_t offset = 0;
  if (zone != "Z") {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, oh) ||
        zone[3] != ':' || !Digits(zone, 4, 2, om) || oh > 23 || om > 59) {
      return {};
    }
    offset = (oh * 60 + om) * 60;
    if (zone[0] == '-') offset = -offset;
  }

  std::int64_t days = base::DaysFromCivil(year, month, day);
  std::int64_t sec = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return base::Time::FromUnix(sec, nsec, offset);
}

}  // namespace rawlog
