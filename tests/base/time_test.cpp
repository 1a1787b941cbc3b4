/*
 * Tests for an instant type held as Unix seconds, nanoseconds and a zone offset. The zero value is
 * the first instant of year one. The offset changes only how the time is printed, not comparisons.
 * Civil-day conversion and Go-style duration text are checked alongside.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace {

TEST(TimeTest, ZeroTimeIsFirstInstantOfYearOne) {
  base::Time t;
  EXPECT_TRUE(t.IsZero());
  EXPECT_EQ(t.RFC3339(), "0001-01-01T00:00:00Z");
}

TEST(TimeTest, RFC3339KeepsZoneAndDropsTrailingFractionZeros) {
  struct {
    std::int64_t sec;
    std::int32_t nsec;
    std::int32_t off;
    const char* want;
  } cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00Z"},
      {1767225600, 500000000, 0, "2026-01-01T00:00:00.5Z"},
      {1767225600, 123456789, 0, "2026-01-01T00:00:00.123456789Z"},
      {1767225600, 120000, 0, "2026-01-01T00:00:00.00012Z"},
      {1767225600, 0, 2 * 3600, "2026-01-01T02:00:00+02:00"},
      {1767225600, 0, -(5 * 3600 + 30 * 60), "2025-12-31T18:30:00-05:30"},
      {951782400, 0, 0, "2000-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::Time::FromUnix(c.sec, c.nsec, c.off).RFC3339(), c.want) << c.want;
  }
}

TEST(TimeTest, ComparesInstantsAcrossOffsets) {
  auto utc = base::Time::FromUnix(1000, 0, 0);
  auto plus2 = base::Time::FromUnix(1000, 0, 7200);
  EXPECT_EQ(utc, plus2);
  // One nanosecond before second 1000 is earlier, whatever offset the other time carries.
  EXPECT_TRUE(base::Time::FromUnix(999, 999999999, 0).Before(plus2));
  EXPECT_TRUE(base::Time().Before(utc));
}

TEST(TimeTest, MillisSinceTruncates) {
  auto a = base::Time::FromUnix(10, 999999999);
  auto b = base::Time::FromUnix(12, 1000000);
  // The difference is 1.001000001 s, or 1001.000001 ms. Truncation toward zero gives 1001 one way
  // and -1001 the other, where flooring would give -1002.
  EXPECT_EQ(b.MillisSince(a), 1001);
  EXPECT_EQ(a.MillisSince(b), -1001);
}

TEST(TimeTest, CivilDaysRoundTrip) {
  for (std::int64_t d : {-719162LL, -1LL, 0LL, 11016LL, 20454LL, 2932896LL}) {
    auto c = base::CivilFromDays(d);
    EXPECT_EQ(base::DaysFromCivil(c.year, c.month, c.day), d) << d;
  }
  // `kZeroUnix` is the Unix second of the zero time: the day count of year one times 86400.
  EXPECT_EQ(base::DaysFromCivil(1, 1, 1) * 86400, base::Time::kZeroUnix);
}

TEST(TimeTest, FormatDurationLikeGo) {
  struct {
    std::int64_t ns;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {850000000, "850ms"},
      {1234000000, "1.234s"},
      {1000000000, "1s"},
      {62500000000, "1m2.5s"},
      {3600000000000, "1h0m0s"},
      {1500, "1.5\xC2\xB5s"},
      {999, "999ns"},
      {-850000000, "-850ms"},
  };
  // Units follow Go: hours keep zero minutes and seconds ("1h0m0s"), and trailing fraction zeros
  // are dropped ("1m2.5s").
  for (const auto& c : cases) EXPECT_EQ(base::FormatDuration(c.ns), c.want) << c.ns;
}

}  // namespace
