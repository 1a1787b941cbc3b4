/*
 * Tests model pricing. RateFor maps a model name and a time to four per-million-token rates, or
 * reports found as false. Cost multiplies the four token counts by those rates. The cases show
 * that matching ignores case, using Unicode lower case, and need not start at the beginning of the
 * name. They also show that entries are tried in table order, and that sonnet-5 rates switch at
 * the exact instant kCutOver.
 */
#include "pricing/pricing.h"

#include <gtest/gtest.h>

#include <string_view>

#include "pricing/internal.h"

namespace pricing {
namespace {

// 2026-09-01T00:00:00Z, when the sonnet-5 rates change.
constexpr std::int64_t kCutOver = 1788220800;

// The default Time is the zero time. For sonnet-5 it counts as after the cut-over. The third
// argument of FromUnix, used below, is the zone offset in seconds east of UTC; the instant alone
// decides which side of the cut-over a time falls on.
const base::Time kZero;
const base::Time kBefore = base::Time::FromUnix(kCutOver - 1, 0);           // 08-31 23:59:59Z
const base::Time kLastNano = base::Time::FromUnix(kCutOver - 1, 999999999);  // 23:59:59.999999999Z
const base::Time kAt = base::Time::FromUnix(kCutOver, 0);
// 2026-09-01T01:00:00+02:00 is 2026-08-31T23:00:00Z: still before.
const base::Time kOneAmPlusTwo = base::Time::FromUnix(kCutOver - 3600, 0, 7200);
// 2026-08-31T23:00:00-02:00 is 2026-09-01T01:00:00Z: already after.
const base::Time kElevenPmMinusTwo = base::Time::FromUnix(kCutOver + 3600, 0, -7200);

// Compared as doubles with EXPECT_DOUBLE_EQ because rates such as 18.75 and 0.08 are fractional.
// what labels the failing case.
void ExpectRates(const Rates& got, const Rates& want, std::string_view what) {
  EXPECT_DOUBLE_EQ(got.input, want.input) << what;
  EXPECT_DOUBLE_EQ(got.output, want.output) << what;
  EXPECT_DOUBLE_EQ(got.cache_write, want.cache_write) << what;
  EXPECT_DOUBLE_EQ(got.cache_read, want.cache_read) << what;
}

// "X-SONNET-4" matching shows the match is case-insensitive and not anchored at the start.
// opus-4-1 has different rates from opus-4-5 and claude-3-opus, so the entry that matches first
// decides the rates.
TEST(RateForTest, FirstMatchingEntryInTableOrder) {
  const struct {
    std::string_view model;
    Rates want;
  } cases[] = {
      {"claude-opus-4-1-20250805", {15, 75, 18.75, 1.5}},
      {"claude-opus-4-5-20251101", {5, 25, 6.25, 0.5}},
      {"claude-3-opus-20240229", {5, 25, 6.25, 0.5}},
      {"claude-sonnet-4-20250514", {3, 15, 3.75, 0.3}},
      {"X-SONNET-4", {3, 15, 3.75, 0.3}},
      {"claude-3-5-haiku-20241022", {0.8, 4, 1, 0.08}},
      {"claude-3-haiku-20240307", {0.8, 4, 1, 0.08}},
      {"claude-haiku-4-5-20251001", {1, 5, 1.25, 0.1}},
      // U+212A KELVIN SIGN lower-cases to "k": Unicode, not ASCII, lower case.
      {"claude-3-5-HAI\u212AU", {0.8, 4, 1, 0.08}},
      {"Fable-1", {10, 50, 12.5, 1}},
      {"mythos-preview", {10, 50, 12.5, 1}},
      {"claude-sonnet-5", {3, 15, 3.75, 0.3}},  // zero time: the later rates
  };
  for (const auto& c : cases) {
    RateLookup got = RateFor(c.model, kZero);
    EXPECT_TRUE(got.found) << c.model;
    ExpectRates(got.rates, c.want, c.model);
  }
}

TEST(RateForTest, UnknownModelsHaveNoRate) {
  // A misspelt "sonet-4" and the empty name match nothing. They get all-zero rates, so even a
  // million of each token kind costs 0.
  for (std::string_view model : {"", "<synthetic>", "gpt-4o", "claude-instant", "sonet-4"}) {
    RateLookup got = RateFor(model, kBefore);
    EXPECT_FALSE(got.found) << model;
    ExpectRates(got.rates, {0, 0, 0, 0}, model);
    EXPECT_EQ(Cost(model, kBefore, 1000000, 1000000, 1000000, 1000000), 0.0) << model;
  }
}

// Both a bare and a dated, mixed-case sonnet-5 name follow the switch. A time one nanosecond
// before kCutOver still gets the early rates, so the comparison uses full nanosecond precision.
TEST(RateForTest, Sonnet5RatesChangeAtTheCutOverInstant) {
  const Rates early = {2, 10, 2.5, 0.2};
  const Rates later = {3, 15, 3.75, 0.3};
  const struct {
    const char* what;
    const base::Time& at;
    const Rates& want;
  } cases[] = {
      {"zero time", kZero, later},
      {"one second before", kBefore, early},
      {"one nanosecond before", kLastNano, early},
      {"at the cut-over", kAt, later},
      {"01:00 at +02:00", kOneAmPlusTwo, early},
      {"23:00 at -02:00", kElevenPmMinusTwo, later},
  };
  for (const auto& c : cases) {
    for (std::string_view model : {"claude-sonnet-5", "Claude-Sonnet-5-20260101"}) {
      RateLookup got = RateFor(model, c.at);
      EXPECT_TRUE(got.found) << model << " " << c.what;
      ExpectRates(got.rates, c.want, c.what);
    }
  }
  // Other sonnet models do not depend on the date.
  ExpectRates(RateFor("claude-sonnet-4-5", kBefore).rates, later, "sonnet-4-5 before");
}

// Each count is multiplied by its rate divided by one million. For example, sonnet-4 with
// 1000/500/2000/10000 gives (1000*3 + 500*15 + 2000*3.75 + 10000*0.3) / 1e6 = 0.021. sonnet-5 with
// a million of each gives 2+10+2.5+0.2 = 14.7 before the cut-over and 3+15+3.75+0.3 = 22.05 from
// it on.
TEST(CostTest, SumsTheFourCountsPerMillion) {
  const struct {
    std::string_view model;
    const base::Time& at;
    std::int64_t in, out, write, read;
    double want;
  } cases[] = {
      {"claude-opus-4-5", kZero, 1000000, 0, 0, 0, 5},
      {"claude-sonnet-4", kZero, 0, 0, 0, 1000000, 0.3},
      {"claude-sonnet-4", kZero, 0, 0, 10000, 0, 0.0375},
      {"claude-sonnet-4", kZero, 1000, 500, 2000, 10000, 0.021},
      {"claude-opus-4-1", kZero, 1000, 200, 0, 0, 0.03},
      {"claude-haiku-4-5", kZero, 0, 1000000, 0, 0, 5},
      {"claude-3-5-haiku", kZero, 2000000, 0, 0, 500000, 1.64},
      {"claude-sonnet-5", kBefore, 1000000, 1000000, 1000000, 1000000, 14.7},
      {"claude-sonnet-5", kAt, 1000000, 1000000, 1000000, 1000000, 22.05},
      {"claude-opus-4-5", kZero, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(Cost(c.model, c.at, c.in, c.out, c.write, c.read), c.want)
        << c.model << " " << c.in << "/" << c.out << "/" << c.write << "/" << c.read;
  }
}

}  // namespace
}  // namespace pricing
