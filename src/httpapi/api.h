// The record behind every handler: the shared collaborators, and the detail
// cache. Each endpoint is a method bound to the one API of the process.
//
// Thread contract: handlers run on the server's worker threads. mu_ guards
// the detail cache's map; each entry has a lock of its own for its parser
// (lock order: mu_ is never held while an entry's lock is taken). The
// collaborators guard themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "httpapi/http.h"
#include "httpapi/httpapi.h"
#include "httpapi/internal.h"

namespace detail {
class SessionParser;
}

namespace httpapi {

class Router;

class API {
 public:
  explicit API(const Deps& deps);
  ~API();

  // Registers routes in the order of the route table.
  void Register(Router& r, bool with_shutdown);

  // Session list, search and analytics.
  void Repos(Context& c);
  void Sessions(Context& c);
  void Refresh(Context& c);
  void Search(Context& c);
  void SearchContent(Context& c);
  void Dashboard(Context& c);
  void Aggregate(Context& c);
  // Session detail.
  void SessionDetail(Context& c);
  void SessionContext(Context& c);
  void SessionAgent(Context& c);
  // Session maintenance.
  void SetSessionTitle(Context& c);
  void DeleteSession(Context& c);
  void ResumeInfo(Context& c);
  void Export(Context& c);
  void Annotations(Context& c);
  void SetAnnotation(Context& c);
  // Live conversations.
  void ConvSend(Context& c);
  void ConvStream(Context& c);
  void ConvWS(Context& c);
  void ConvInterrupt(Context& c);
  void ConvStatus(Context& c);
  void ConvClose(Context& c);
  // Process endpoints.
  void Healthz(Context& c);
  void Shutdown(Context& c);
  void Telemetry(Context& c);

  // Drops every cached session detail (after a rescan).
  void resetDetailCache();
  // Rescan, empty the detail cache, invalidate the aggregator.
  void dropCaches();
  // Enqueues a "session.parse_failed" event when telemetry is on.
  void reportParseFailure(std::string_view stage);

  DetailStats detailStats() const;

 private:
  struct CachedDetail;

  std::string dataDir() const;

  // Constant after construction; the collaborators guard themselves.
  const Deps deps_;

  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<CachedDetail>> cache_ LL_GUARDED_BY(mu_);
  std::atomic<std::int64_t> full_parses_{0};
  std::atomic<std::int64_t> incremental_updates_{0};

  // Session-list replies of the current snapshot, by query (list_mu_ alone).
  // list_build_mu_ is taken before list_mu_ by a request that found no reply:
  // concurrent requests for a missing list wait for the one building it
  // instead of all building it at once.
  std::mutex list_build_mu_;
  std::mutex list_mu_;
  std::shared_ptr<const void> list_snapshot_ LL_GUARDED_BY(list_mu_);
  std::unordered_map<std::string, std::shared_ptr<const SharedBody>> lists_
      LL_GUARDED_BY(list_mu_);
};

}  // namespace httpapi
