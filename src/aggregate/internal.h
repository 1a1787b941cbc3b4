// Inner operations of the aggregator, for its own sources and its tests: the
// snapshot it keeps, the in-memory facet totals and the top-list helpers.
// Other modules include aggregate/aggregate.h only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aggregate/aggregate.h"
#include "model/model.h"

namespace aggregate {

struct Facets {
  std::unordered_map<std::string, std::int64_t> tool_counts;
  std::unordered_map<std::string, std::int64_t> commands;
  std::unordered_map<std::string, std::int64_t> files;
  std::unordered_map<std::string, std::int64_t> skills;
  std::unordered_map<std::string, std::int64_t> per_model_tok;

  void add(std::string_view kind, std::string_view name, std::int64_t count);
};

struct Computed {
  std::unique_ptr<Facets> facets;  // absent when a facet source is set
  std::vector<SessionRef> refs;
};

// The aggregator's current snapshot, built first when there is none.
std::shared_ptr<const Computed> CurrentComputed(Aggregator& a);

// Facets of every path, extracted on max(logical processors, 2) threads.
Facets computeFacets(const std::vector<SessionRef>& refs);

// Entries sorted by count descending, then name ascending; the first `limit`
// when 0 < limit < size.
std::vector<model::NamedCount> topN(const std::unordered_map<std::string, std::int64_t>& m,
                                    int limit);

struct FacetKind {
  std::string_view facet;  // "tool", "command", "file", "skill"
  std::string_view name;   // "tools", "commands", "files", "skills"
};
FacetKind facetKind(std::string_view requested);

}  // namespace aggregate
