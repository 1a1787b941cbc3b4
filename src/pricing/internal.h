// Inner operations of the pricing module, for its own sources and its tests.
// Other modules include pricing/pricing.h only.
#pragma once

#include <string_view>

#include "base/time.h"
#include "pricing/pricing.h"

namespace pricing {

struct RateLookup {
  bool found = false;
  Rates rates;
};

// The rates of `model` at `at` (some rates depend on the date of use).
RateLookup RateFor(std::string_view model, const base::Time& at);

}  // namespace pricing
