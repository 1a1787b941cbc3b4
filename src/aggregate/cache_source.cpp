// The scan cache answering the aggregator's facet questions with SQL.
#include "aggregate/aggregate.h"
#include "scancache/scancache.h"

namespace aggregate {

namespace {

class CacheFacets final : public FacetSource {
 public:
  explicit CacheFacets(scancache::Cache* cache) : cache_(cache) {}
  std::vector<model::NamedTokens> ModelTokens() override { return cache_->ModelTokens(); }
  std::vector<model::NamedCount> TopFacet(std::string_view kind, int limit) override {
    return cache_->TopFacet(kind, limit);
  }

 private:
  scancache::Cache* cache_;
};

}  // namespace

std::unique_ptr<FacetSource> CacheFacetSource(scancache::Cache* cache) {
  return std::make_unique<CacheFacets>(cache);
}

}  // namespace aggregate
