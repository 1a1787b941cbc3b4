// Inner helpers of the aggregator: the deterministic orders of its lists and
// overflow-safe sums.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/model.h"

namespace aggregate::internal {

// Counts and tokens come from untrusted transcripts: sums saturate.
inline std::int64_t AddSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

// Count descending, equal counts by name ascending (byte-wise).
inline void SortByCount(std::vector<model::NamedCount>& v) {
  std::sort(v.begin(), v.end(), [](const model::NamedCount& a, const model::NamedCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
}

// Tokens descending, equal tokens by name ascending (byte-wise).
inline void SortByTokens(std::vector<model::NamedTokens>& v) {
  std::sort(v.begin(), v.end(), [](const model::NamedTokens& a, const model::NamedTokens& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.name < b.name;
  });
}

// Keeps the first `limit` entries when 0 < limit < size.
template <class T>
void Limit(std::vector<T>& v, int limit) {
  if (limit > 0 && static_cast<std::size_t>(limit) < v.size()) {
    v.resize(static_cast<std::size_t>(limit));
  }
}

}  // namespace aggregate::internal
