// The scan cache as the aggregator's facet source: the dashboard's facet
// totals come from the cache's stored rows instead of re-reading transcripts.
#pragma once

#include <string_view>
#include <vector>

#include "aggregate/aggregate.h"
#include "scancache/scancache.h"

namespace scancache {

// Does not own the cache, which must outlive it.
class CacheFacets final : public aggregate::FacetSource {
 public:
  explicit CacheFacets(Cache* cache) : cache_(cache) {}
  std::vector<model::NamedTokens> ModelTokens() override { return cache_->ModelTokens(); }
  std::vector<model::NamedCount> TopFacet(std::string_view kind, int limit) override {
    return cache_->TopFacet(kind, limit);
  }

 private:
  Cache* cache_;
};

}  // namespace scancache
