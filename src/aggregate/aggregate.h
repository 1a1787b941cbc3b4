// The dashboard figures and the top lists over all sessions. The session list
// comes from a provider; the facets from a facet source (the scan cache) or,
// without one, from extracting every session's facets in memory. The session
// list and in-memory facets are kept in an immutable snapshot until
// Invalidate().
//
// Thread contract: all operations are safe from any thread. Building the
// snapshot is serialised by mu_ (double-checked); a published snapshot is
// read-only, and readers take it without waiting for a build.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/snapshot.h"
#include "base/thread_annotations.h"
#include "base/time.h"
#include "model/model.h"

namespace scancache {
class Cache;
}

namespace aggregate {

struct SessionRef {
  std::string path;
  model::SessionSummary summary;
};

using Provider = std::function<std::vector<SessionRef>()>;

// Facet totals over all sessions, answered by a store (the scan cache).
class FacetSource {
 public:
  virtual ~FacetSource() = default;
  virtual std::vector<model::NamedTokens> ModelTokens() = 0;
  virtual std::vector<model::NamedCount> TopFacet(std::string_view kind, int limit) = 0;
};

// The scan cache as the facet source: the dashboard's facet totals come from
// its stored rows instead of re-reading transcripts. The cache is not owned
// and must outlive the source.
std::unique_ptr<FacetSource> CacheFacetSource(scancache::Cache* cache);

// The session list and, without a facet source, the in-memory facet totals
// (aggregate/internal.h).
struct Computed;

struct TopListResult {
  std::string kind;
  std::vector<model::NamedCount> items;
};

class Aggregator {
 public:
  static std::unique_ptr<Aggregator> New(Provider provider);

  // Called once, before the first query. The source must outlive the aggregator.
  void SetFacetSource(FacetSource* source) { facet_src_ = source; }

  model::DashboardStats Dashboard(const base::Time& now);
  TopListResult TopList(std::string_view kind, int limit);
  void Invalidate();

 private:
  friend std::shared_ptr<const Computed> CurrentComputed(Aggregator& a);

  // The current snapshot, built first when there is none.
  std::shared_ptr<const Computed> get();

  explicit Aggregator(Provider provider) : provider_(std::move(provider)) {}

  // Constant after construction (and SetFacetSource before the first query).
  const Provider provider_;
  FacetSource* facet_src_ = nullptr;

  std::mutex mu_;  // guards building and dropping the snapshot
  base::SnapshotPtr<Computed> cache_;
};

}  // namespace aggregate
