// Estimated cost of model requests in US dollars from a fixed table of rates
// per million tokens, matched against the lower-cased model name by substring,
// first match in table order. Read-only; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/time.h"

namespace pricing {

struct Rates {
  double input = 0;
  double output = 0;
  double cache_write = 0;
  double cache_read = 0;
};

// (input*in + output*out + cacheCreation*write + cacheRead*read) / 1e6, summed
// in that order; 0 when no rate matches.
double Cost(std::string_view model, const base::Time& at, std::int64_t input,
            std::int64_t output, std::int64_t cache_creation, std::int64_t cache_read);

}  // namespace pricing
