// Session list, search and analytics; health, shutdown and telemetry;
// annotations.
#include "httpapi/api.h"

#include <unistd.h>

#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "base/text.h"
#include "httpapi/router.h"
#include "scancache/fulltext.h"
#include "scancache/scancache.h"
#include "scanner/store.h"
#include "telemetry/telemetry.h"

namespace httpapi {

namespace {

// Used by Search and SearchContent when no limit is given; Search also falls back to it for a bad
// limit, while SearchContent answers 400 instead.
constexpr int kDefaultSearchLimit = 20;
// The message search answers at most this many hits per request.
constexpr int kMaxContentLimit = 100;
// Aggregate asks the aggregator for at most this many items of the chosen kind.
constexpr int kTopListLimit = 10;

// Holds a reference to the caller's list, so a reply must be written before that list goes away;
// `cards` writes each session through model::SessionCard instead of the full summary.
struct SessionsReply {
  const std::vector<model::SessionSummary>& sessions;
  bool cards = false;
};

void WriteJSON(model::JsonWriter& w, const SessionsReply& r) {
  w.BeginObject();
  w.Key("sessions");
  if (r.cards) {
    w.BeginArray();
    for (const model::SessionSummary& s : r.sessions) model::WriteJSON(w, model::SessionCard{s});
    w.EndArray();
  } else {
    model::WriteJSON(w, r.sessions);
  }
  // "total" is the number of sessions just written, not a count from anywhere else.
  w.Key("total");
  w.Int(static_cast<std::int64_t>(r.sessions.size()));
  w.EndObject();
}

struct SearchReply {
  const std::optional<std::vector<model::SearchHit>>& hits;
};

void WriteJSON(model::JsonWriter& w, const SearchReply& r) {
  w.BeginObject();
  w.Key("hits");
  model::WriteJSON(w, r.hits);
  w.EndObject();
}

// `indexing`: sessions still wait for the message index, so the hits may be
// incomplete. Not sent with the answer to a blank query.
struct ContentSearchReply {
  // Borrowed like the other replies; `indexing` left empty omits the key entirely, which is how
  // the blank-query answer leaves it out.
  const std::optional<std::vector<model::ContentHit>>& hits;
  std::optional<bool> indexing;
};

void WriteJSON(model::JsonWriter& w, const ContentSearchReply& r) {
  w.BeginObject();
  w.Key("hits");
  model::WriteJSON(w, r.hits);
  if (r.indexing) {
    w.Key("indexing");
    w.Bool(*r.indexing);
  }
  w.EndObject();
}

struct HealthReply {
  const std::string& dir;
};

// Always reports ok with this process's id; it checks nothing beyond the handler being reached.
void WriteJSON(model::JsonWriter& w, const HealthReply& r) {
  w.BeginObject();
  w.Key("dir");
  w.String(r.dir);
  w.Key("ok");
  w.Bool(true);
  w.Key("pid");
  w.Int(static_cast<std::int64_t>(::getpid()));
  w.Key("service");
  w.String("ledgerlight");
  w.EndObject();
}

struct OkReply {};

void WriteJSON(model::JsonWriter& w, const OkReply&) {
  w.BeginObject();
  w.Key("ok");
  w.Bool(true);
  w.EndObject();
}

struct AnnotationsReply {
  std::unordered_map<std::string, model::Annotation> all;
};

void WriteJSON(model::JsonWriter& w, const AnnotationsReply& r) {
  // Keys ascending, like every map the server writes.
  std::map<std::string, const model::Annotation*> sorted;
  // The sorted map keeps pointers into r.all, so it is only valid while the reply object lives.
  for (const auto& [k, v] : r.all) sorted.emplace(k, &v);
  w.BeginObject();
  for (const auto& [k, v] : sorted) {
    w.Key(k);
    model::WriteJSON(w, *v);
  }
  w.EndObject();
}

using model::WriteJSON;
using scanner::WriteJSON;

}  // namespace

void API::Register(Router& r, bool with_shutdown) {
  // Each handler captures `this`, so the API must outlive the router it registers into.
  auto bind = [this](void (API::*fn)(Context&)) {
    return [this, fn](Context& c) { (this->*fn)(c); };
  };
  r.Add("GET", "/api/repos", bind(&API::Repos));
  r.Add("GET", "/api/sessions", bind(&API::Sessions));
  r.Add("GET", "/api/sessions/:id", bind(&API::SessionDetail));
  r.Add("GET", "/api/sessions/:id/resume", bind(&API::ResumeInfo));
  r.Add("DELETE", "/api/sessions/:id", bind(&API::DeleteSession));
  r.Add("POST", "/api/refresh", bind(&API::Refresh));
  r.Add("GET", "/api/healthz", bind(&API::Healthz));
  r.Add("POST", "/api/telemetry", bind(&API::Telemetry));
  r.Add("GET", "/api/dashboard", bind(&API::Dashboard));
  r.Add("GET", "/api/aggregate", bind(&API::Aggregate));
  r.Add("GET", "/api/annotations", bind(&API::Annotations));
  r.Add("PUT", "/api/sessions/:id/annotation", bind(&API::SetAnnotation));
  r.Add("PUT", "/api/sessions/:id/title", bind(&API::SetSessionTitle));
  r.Add("GET", "/api/sessions/:id/context", bind(&API::SessionContext));
  r.Add("GET", "/api/sessions/:id/agents/:agentId", bind(&API::SessionAgent));
  r.Add("GET", "/api/sessions/:id/export", bind(&API::Export));
  r.Add("GET", "/api/search", bind(&API::Search));
  r.Add("GET", "/api/search/content", bind(&API::SearchContent));
  r.Add("POST", "/api/sessions/:id/messages", bind(&API::ConvSend));
  r.Add("GET", "/api/sessions/:id/stream", bind(&API::ConvStream));
  r.Add("GET", "/api/sessions/:id/ws", bind(&API::ConvWS));
  r.Add("POST", "/api/sessions/:id/interrupt", bind(&API::ConvInterrupt));
  r.Add("GET", "/api/sessions/:id/conversation", bind(&API::ConvStatus));
  r.Add("DELETE", "/api/sessions/:id/conversation", bind(&API::ConvClose));
  // Chain passes its idle-watch flag here, so the shutdown route exists only when an idle timeout
  // and a shutdown trigger were both given.
  if (with_shutdown) r.Add("POST", "/api/shutdown", bind(&API::Shutdown));
}

void API::Repos(Context& c) { c.JSON(200, deps_.store->RepoTree()); }

void API::Sessions(Context& c) {
  const std::string repo = c.req.QueryOr("repo"), branch = c.req.QueryOr("branch"),
                    sort = c.req.QueryOr("sort"), q = c.req.QueryOr("q");
  const bool cards = c.req.QueryOr("fields") == "card";
  // The list only changes with the snapshot, and the UI asks for the same few
  // lists again and again: keep each reply's bytes while the snapshot stays.
  std::string key = repo + '\0' + branch + '\0' + sort + '\0' + q + (c.pretty ? "\1" : "\0") +
                    (cards ? "\1" : "\0");
  // The reply kept for this snapshot and query, if any.
  auto kept = [&](const std::shared_ptr<const void>& snap) -> std::shared_ptr<const SharedBody> {
    // The snapshot is compared by pointer: a new snapshot object empties every kept reply before
    // the lookup, so a reply never outlives the snapshot it was built from.
    std::lock_guard lock(list_mu_);
    if (list_snapshot_ != snap) {
      lists_.clear();
      list_snapshot_ = snap;
    }
    auto it = lists_.find(key);
    return it == lists_.end() ? nullptr : it->second;
  };
  auto send = [&c](std::shared_ptr<const SharedBody> body) {
    c.SetJSONBody(200, {});
    c.res.SetKept(body->body, body);
    c.shared_body = std::move(body);
  };
  // Fast path: a kept reply is sent without taking the build lock.
  if (auto body = kept(deps_.store->current())) return send(std::move(body));

  // Taken before list_mu_, per the lock order in api.h; the snapshot is read again and the lookup
  // repeated because a request that held this lock meanwhile may have built this very reply.
  std::lock_guard build(list_build_mu_);
  std::shared_ptr<const void> snap = deps_.store->current();
  if (auto body = kept(snap)) return send(std::move(body));
  auto list = deps_.store->Sessions(repo, branch, sort, q);
  model::JsonWriter w(c.pretty);
  WriteJSON(w, SessionsReply{list, cards});
  auto body = std::make_shared<SharedBody>();
  body->body = std::move(w).Finish();
  {
    std::lock_guard lock(list_mu_);
    // Past 64 replies, or if the snapshot changed while building, the reply is still sent but not
    // kept, so the map cannot grow without bound.
    constexpr std::size_t kMaxKeptLists = 64;
    if (list_snapshot_ == snap && lists_.size() < kMaxKeptLists) lists_.emplace(std::move(key), body);
  }
  // Setting shared_body lets the gzip stage in Chain compress these bytes once per body and reuse
  // the result for later requests.
  send(std::move(body));
}

// Rescan first, then invalidate the aggregator and drop cached details, so neither can serve data
// from before the rescan.
void API::Refresh(Context& c) {
  scanner::RefreshResult r = deps_.store->Refresh();
  deps_.agg->Invalidate();
  resetDetailCache();
  c.JSON(200, r);
}

void API::Search(Context& c) {
  int limit = kDefaultSearchLimit;
  if (auto l = c.req.Query("limit"); l && !l->empty()) {
    int v = 0;
    auto res = std::from_chars(l->data(), l->data() + l->size(), v);
    // A value with trailing characters, out of int range, zero or negative keeps the default:
    // "limit=abc" and "limit=0" both give 20; no upper bound applies here.
    if (res.ec == std::errc() && res.ptr == l->data() + l->size() && v > 0) limit = v;
  }
  auto hits = deps_.store->Search(c.req.QueryOr("q"), limit);
  c.JSON(200, SearchReply{hits});
}

void API::SearchContent(Context& c) {
  int limit = kDefaultSearchLimit;
  // Unlike Search, a present but empty or malformed limit is rejected: "limit=" and "limit=101"
  // both answer 400.
  if (auto l = c.req.Query("limit"); l) {
    auto res = std::from_chars(l->data(), l->data() + l->size(), limit);
    if (res.ec != std::errc() || res.ptr != l->data() + l->size() || limit < 1 ||
        limit > kMaxContentLimit) {
      return c.Error(400, fmt::format("limit must be a whole number from 1 to {}", kMaxContentLimit));
    }
  }
  if (deps_.cache == nullptr) {
    return c.Error(503, "message search needs the scan cache, which could not be opened");
  }
  const std::string q = c.req.QueryOr("q");
  // A query of only spaces answers 200 with both fields empty rather than searching.
  if (base::TrimSpace(q).empty()) {
    return c.JSON(200, ContentSearchReply{std::nullopt, std::nullopt});
  }
  scancache::fulltext::Query query;
  query.text = q;
  query.limit = limit;
  query.repo = c.req.QueryOr("repo");
  query.branch = c.req.QueryOr("branch");
  // Asked before the search: "false" then promises hits from a complete index.
  auto indexing = deps_.cache->Indexing();
  // If asking for the index state failed, its error stands in for the search result and is
  // answered by the same branch below.
  auto hits = indexing ? deps_.cache->SearchContent(query)
                       : base::Result<std::vector<model::ContentHit>>(indexing.error());
  if (!hits) {
    // kUnavailable is treated as busy and answered 503 so the client may retry; any other error
    // code gives 500.
    const bool busy = hits.error().code() == base::Error::Code::kUnavailable;
    return c.Error(busy ? 503 : 500, "message search failed: " + hits.error().message());
  }
  c.JSON(200, ContentSearchReply{std::move(*hits), *indexing});
}

void API::Dashboard(Context& c) { c.JSON(200, deps_.agg->Dashboard(base::Time::Now())); }

void API::Aggregate(Context& c) {
  std::string kind = c.req.QueryOr("kind");
  // A missing or empty kind asks for the command list.
  if (kind.empty()) kind = "commands";
  aggregate::TopListResult r = deps_.agg->TopList(kind, kTopListLimit);
  model::AggregateList list;
  list.kind = std::move(r.kind);
  list.items = std::move(r.items);
  c.JSON(200, list);
}

void API::Healthz(Context& c) { c.JSON(200, HealthReply{deps_.dir}); }

void API::Shutdown(Context& c) {
  const std::string& host = c.req.remote_host;
  // Checks the connection's own address, not X-Forwarded-For or X-Real-Ip, so a forwarded header
  // cannot make a remote request look local.
  if (host != "127.0.0.1" && host != "::1") {
    c.FrameworkError(403);
    return;
  }
  // The trigger makes the entry stop the server gracefully, which lets this
  // reply go out first.
  std::thread([fire = deps_.shutdown] { fire(); }).detach();
  c.JSON(200, OkReply{});
}

void API::Telemetry(Context& c) {
  if (deps_.telemetry != nullptr) {
    if (auto body = BindJSON(c.req)) {
      if (auto in = telemetry::DecodeInbound(*body)) deps_.telemetry->Enqueue(std::move(*in));
    }
  }
  // Always 204, whether telemetry is off, the body is not JSON or the event does not decode; the
  // sender learns nothing either way.
  c.NoContent();
}

void API::Annotations(Context& c) { c.JSON(200, AnnotationsReply{deps_.anns->All()}); }

void API::SetAnnotation(Context& c) {
  auto body = BindJSON(c.req);
  // Unreadable JSON and a body that is not a valid patch give the same 400 text; only a failing
  // store reports its own message, with 500.
  if (!body) return c.Error(400, "bad request");
  auto patch = annotations::DecodePatch(*body);
  if (!patch) return c.Error(400, "bad request");
  auto result = deps_.anns->Set(std::string(c.Param("id")), *patch);
  if (!result) return c.Error(500, result.error().message());
  c.JSON(200, *result);
}

}  // namespace httpapi
