#include "pricing/pricing.h"

#include <array>
#include <string>

#include "base/text.h"
#include "pricing/internal.h"

namespace pricing {

namespace {

// 2026-09-01T00:00:00Z, when the introductory sonnet-5 rates end.
constexpr std::int64_t kSonnet5CutOverUnix = 1788220800;

Rates Sonnet5Rate(const base::Time& at) {
  static const base::Time cut_over = base::Time::FromUnix(kSonnet5CutOverUnix, 0);
  if (!at.IsZero() && at < cut_over) return {2, 10, 2.5, 0.2};
  return {3, 15, 3.75, 0.3};
}

struct Entry {
  std::string_view match;
  Rates rates;                             // when dated is null
  Rates (*dated)(const base::Time&) = nullptr;
};

// First match wins, so a text stands before every shorter text it contains.
// US dollars per million tokens: input, output, cache write, cache read.
constexpr std::array kTable = {
    Entry{"opus-4-1", {15, 75, 18.75, 1.5}},
    Entry{"opus", {5, 25, 6.25, 0.5}},
    Entry{"sonnet-5", {}, &Sonnet5Rate},
    Entry{"sonnet", {3, 15, 3.75, 0.3}},
    Entry{"3-5-haiku", {0.8, 4, 1, 0.08}},
    Entry{"3-haiku", {0.8, 4, 1, 0.08}},
    Entry{"haiku", {1, 5, 1.25, 0.1}},
    Entry{"fable", {10, 50, 12.5, 1}},
    Entry{"mythos", {10, 50, 12.5, 1}},
};

}  // namespace

RateLookup RateFor(std::string_view model, const base::Time& at) {
  const std::string name = base::ToLower(model);
  for (const Entry& e : kTable) {
    if (name.find(e.match) == std::string::npos) continue;
    return {true, e.dated != nullptr ? e.dated(at) : e.rates};
  }
  return {};
}

double Cost(std::string_view model, const base::Time& at, std::int64_t input,
            std::int64_t output, std::int64_t cache_creation, std::int64_t cache_read) {
  RateLookup r = RateFor(model, at);
  if (!r.found) return 0;
  double sum = static_cast<double>(input) * r.rates.input;
  sum += static_cast<double>(output) * r.rates.output;
  sum += static_cast<double>(cache_creation) * r.rates.cache_write;
  sum += static_cast<double>(cache_read) * r.rates.cache_read;
  return sum / 1e6;
}

}  // namespace pricing
