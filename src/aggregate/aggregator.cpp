// The aggregator's snapshot, the in-memory facet totals and the top lists.

#include "aggregate/aggregate.h"

#include <utility>

#include "aggregate/internal.h"
#include "aggregate/order.h"
#include "base/parallel.h"
#include "facet/facet.h"

namespace aggregate {

std::unique_ptr<Aggregator> Aggregator::New(Provider provider) {
  return std::unique_ptr<Aggregator>(new Aggregator(std::move(provider)));
}

// Double-checked: a load without the lock first, so readers never wait once a snapshot is
// published; after taking mu_ the load is repeated because another thread may have published while
// this one waited, and building again would call the provider twice.
std::shared_ptr<const Computed> Aggregator::get() {
  if (auto c = cache_.load()) return c;
  std::lock_guard<std::mutex> lock(mu_);
  if (auto c = cache_.load()) return c;

  auto c = std::make_shared<Computed>();
  // Without a provider the session list stays empty.
  if (provider_) c->refs = provider_();
  // With a facet source set, facets stay null and TopList asks the source instead.
  if (facet_src_ == nullptr) c->facets = std::make_unique<Facets>(computeFacets(c->refs));
  // Made const before publishing, so readers sharing the snapshot cannot change it.
  std::shared_ptr<const Computed> published = std::move(c);
  cache_.store(published);
  return published;
}

std::shared_ptr<const Computed> CurrentComputed(Aggregator& a) { return a.get(); }

void Aggregator::Invalidate() {
  // Under mu_, so that a snapshot being built is published first and then
  // dropped, never published after this call.
  std::lock_guard<std::mutex> lock(mu_);
  cache_.store(nullptr);
}

// Unknown kinds are dropped; repeated names for one kind add onto the same total through
// internal::AddSaturating.
void Facets::add(std::string_view kind, std::string_view name, std::int64_t count) {
  std::unordered_map<std::string, std::int64_t>* m = nullptr;
  if (kind == facet::kTool) {
    m = &tool_counts;
  } else if (kind == facet::kCommand) {
    m = &commands;
  } else if (kind == facet::kFile) {
    m = &files;
  } else if (kind == facet::kSkill) {
    m = &skills;
  } else if (kind == facet::kModelTok) {
    m = &per_model_tok;
  } else {
    return;
  }
  // operator[] inserts a zero for a new name, so the first count starts from 0.
  std::int64_t& v = (*m)[std::string(name)];
  v = internal::AddSaturating(v, count);
}

Facets computeFacets(const std::vector<SessionRef>& refs) {
  Facets out;
  std::mutex mu;  // guards `out`
  // Paths are handed out one at a time, so long and short sessions balance.
  base::ParallelFor(refs.size(), base::DefaultWorkers(), [&](std::size_t i) {
    std::vector<facet::Item> items = facet::Extract(refs[i].path);
    std::lock_guard<std::mutex> lock(mu);
    for (const facet::Item& it : items) out.add(it.kind, it.name, it.count);
  });
  return out;
}

// Copies every entry, sorts by count and cuts to `limit`.
std::vector<model::NamedCount> topN(const std::unordered_map<std::string, std::int64_t>& m,
                                    int limit) {
  std::vector<model::NamedCount> out;
  out.reserve(m.size());
  for (const auto& [name, count] : m) out.push_back(model::NamedCount{name, count});
  internal::SortByCount(out);
  internal::Limit(out, limit);
  return out;
}

// Any other request, empty included, falls back to tools: "foo" gives the tool facet named
// "tools", and that name is what the result reports.
FacetKind facetKind(std::string_view requested) {
  if (requested == "files") return {facet::kFile, "files"};
  if (requested == "skills") return {facet::kSkill, "skills"};
  if (requested == "commands") return {facet::kCommand, "commands"};
  return {facet::kTool, "tools"};
}

TopListResult Aggregator::TopList(std::string_view kind, int limit) {
  FacetKind fk = facetKind(kind);
  TopListResult out{std::string(fk.name), {}};
  if (facet_src_ != nullptr) {
    out.items = facet_src_->TopFacet(fk.facet, limit);
    // The source's answer is sorted and cut again, so order and length match the in-memory path.
    internal::SortByCount(out.items);
    internal::Limit(out.items, limit);
    return out;
  }
  std::shared_ptr<const Computed> c = get();
  // Facets are null when the snapshot was built with a facet source set; the list is then empty.
  if (!c->facets) return out;
  const Facets& f = *c->facets;
  // Tools is the default map, matching facetKind's fallback; the per-model token map is never
  // chosen here.
  const std::unordered_map<std::string, std::int64_t>* m = &f.tool_counts;
  if (fk.facet == facet::kFile) {
    m = &f.files;
  } else if (fk.facet == facet::kSkill) {
    m = &f.skills;
  } else if (fk.facet == facet::kCommand) {
    m = &f.commands;
  }
  out.items = topN(*m, limit);
  return out;
}

}  // namespace aggregate
