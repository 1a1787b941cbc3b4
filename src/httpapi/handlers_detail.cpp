// Session detail (complete or sliced, from a per-session incremental parser),
// the context report and sub-agent detail.
#include "httpapi/api.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <limits>

#include <fmt/format.h>

#include "detail/detail.h"
#include "scanner/store.h"
#include "telemetry/telemetry.h"

namespace httpapi {

namespace {

constexpr int kDefaultMaxLines = 1500;

// A signed 64-bit decimal: a text that is not a number counts as 0, a number
// beyond the range as the nearest end of it.
std::int64_t parseLine(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  unsigned __int128 v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + static_cast<unsigned>(ch - '0');
    if (v > (static_cast<unsigned __int128>(1) << 64)) v = static_cast<unsigned __int128>(1) << 64;
  }
  if (neg) {
    if (v >= (static_cast<unsigned __int128>(1) << 63)) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(v);
  }
  if (v > static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(v);
}

int parseMaxLines(const std::optional<std::string>& s) {
  if (!s || s->empty()) return kDefaultMaxLines;
  std::int64_t v = 0;
  auto r = std::from_chars(s->data(), s->data() + s->size(), v);
  if (r.ec != std::errc() || r.ptr != s->data() + s->size() || v <= 0) return kDefaultMaxLines;
  return static_cast<int>(std::min<std::int64_t>(v, INT_MAX));
}

std::int64_t fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

// One session's entry in the detail cache: its parser and, once built, its
// complete detail as compact JSON (kept as bytes: a long session's detail is
// large, and the bytes are what every complete request sends). Requests for
// this session take turns on mu; those for other sessions do not wait.
struct API::CachedDetail {
  std::mutex mu;
  // State below is protected by mu.
  std::int64_t size LL_GUARDED_BY(mu) = 0;
  std::unique_ptr<detail::SessionParser> parser LL_GUARDED_BY(mu);  // null until parsed
  std::shared_ptr<const std::string> complete LL_GUARDED_BY(mu);  // without the trailing newline
  // The last empty slice reply, and what it was made from.
  std::string small_slice_key LL_GUARDED_BY(mu);
  std::shared_ptr<const std::string> small_slice LL_GUARDED_BY(mu);
};

API::API(const Deps& deps) : deps_(deps) {}
API::~API() = default;

DetailStats API::detailStats() const {
  return {.full_parses = full_parses_.load(), .incremental_updates = incremental_updates_.load()};
}

void API::resetDetailCache() {
  std::lock_guard lock(mu_);
  cache_.clear();
}

void API::reportParseFailure(std::string_view stage) {
  if (deps_.telemetry == nullptr) return;
  telemetry::Inbound in;
  in.kind = "event";
  in.url = "/host";
  in.name = "session.parse_failed";
  model::JsonWriter w;
  w.BeginObject();
  w.Key("stage");
  w.String(stage);
  w.EndObject();
  in.data = w.str();
  deps_.telemetry->Enqueue(std::move(in));
}

void API::SessionDetail(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  if (!summary) return c.Error(404, "session not found");
  const std::string& path = summary->file_path;
  const std::int64_t size = fileSize(path);

  // mu_ is held only to find or make the session's entry. The entry's own
  // lock keeps its parser consistent while it is brought up to date and while
  // the reply is built from it, so a long first parse holds up requests for
  // that session alone. The reply is written to the client after the lock is
  // released, so a slow client holds up nobody.
  std::shared_ptr<CachedDetail> entry;
  {
    std::lock_guard cache_lock(mu_);
    std::shared_ptr<CachedDetail>& slot = cache_[id];
    if (!slot) slot = std::make_shared<CachedDetail>();
    entry = slot;
  }
  auto from_line_text = c.req.Query("fromLine");
  const bool sliced = from_line_text && !from_line_text->empty();
  const std::int64_t from_line = sliced ? parseLine(*from_line_text) : 0;
  const int max_lines = parseMaxLines(c.req.Query("maxLines"));

  // A slice needs the transcript only as far as its turns go: the parser is
  // brought that far (and a little beyond, so that the slice's last turn is
  // known to be whole), and the rest is read by the requests for the later
  // slices. A long transcript's first slice thus costs its own lines, not a
  // parse of the whole file. A complete request reads to the end.
  std::unique_lock lock(entry->mu);
  auto bring = [&](detail::SessionParser& p) -> base::Status {
    if (!sliced) {
      if (auto st = p.Update(path); !st) return st;
      entry->size = size;
      return {};
    }
    const std::int64_t past = from_line > std::numeric_limits<std::int64_t>::max() - max_lines
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : from_line + max_lines;
    // Enough when the last turn read starts beyond the slice's budget and
    // is not the turn the slice starts with.
    auto enough = [&] {
      const auto& starts = p.TurnStarts();
      return starts.size() >= 2 && starts.back().line > past &&
             starts[starts.size() - 2].line >= from_line;
    };
    if (enough()) return {};
    auto stopped = p.UpdateUntil(path, deps_.slice_read_step, enough);
    if (!stopped) return stopped.error();
    entry->size = *stopped ? p.Offset() : size;
    return {};
  };
  if (entry->parser && entry->size == size) {
    // Unchanged: served from the entry.
  } else if (entry->parser && entry->size < size) {
    incremental_updates_++;
    if (auto st = bring(*entry->parser); !st) {
      lock.unlock();
      reportParseFailure("detail-incremental");
      return c.Error(500, st.error().message());
    }
    entry->complete.reset();
  } else {
    // First request, or the file shrank (rewritten): parse it from its
    // start. On failure the entry keeps what it had.
    if (deps_.on_full_parse) deps_.on_full_parse(id);
    auto fresh = std::make_unique<detail::SessionParser>();
    full_parses_++;
    const std::int64_t kept_size = entry->size;
    if (auto st = bring(*fresh); !st) {
      entry->size = kept_size;
      lock.unlock();
      reportParseFailure("detail-full");
      return c.Error(500, st.error().message());
    }
    entry->parser = std::move(fresh);
    entry->complete.reset();
  }

  if (sliced) {
    const std::int64_t from_byte = parseLine(c.req.QueryOr("fromByte"));
    // A page that follows the file asks every second or so for the empty
    // slice just past its end; while nothing changed (the parser, the file's
    // size, the summary) the last such reply is sent again without
    // regrouping the whole session.
    model::JsonWriter meta_w;
    model::WriteJSON(meta_w, *summary);
    const std::string meta = std::move(meta_w).Finish();
    std::string key = meta;
    for (std::int64_t v : {from_line, from_byte, std::int64_t{max_lines}, size, entry->parser->Offset(),
                           std::int64_t{c.pretty}}) {
      key += '\0';
      key += std::to_string(v);
    }
    if (entry->small_slice && entry->small_slice_key == key) {
      std::string body = *entry->small_slice;
      lock.unlock();
      return c.SetJSONBody(200, std::move(body));
    }
    model::DetailSlice slice = entry->parser->Slice(from_line, from_byte, max_lines);
    model::JsonWriter w(c.pretty);
    w.BeginObject();
    w.Key("meta");
    if (c.pretty) {
      model::WriteJSON(w, *summary);
    } else {
      w.Raw(meta);
    }
    w.Key("fileSize");
    w.Int(size);
    w.Key("reset");
    w.Bool(slice.reset);
    w.Key("baseTurnIndex");
    w.Int(slice.base_turn_index);
    w.Key("baseGroupIndex");
    w.Int(slice.base_group_index);
    w.Key("groups");
    model::WriteJSON(w, slice.groups);
    w.Key("turns");
    model::WriteJSON(w, slice.turns);
    w.Key("hasMore");
    w.Bool(slice.has_more);
    w.Key("totalTurns");
    w.Int(slice.total_turns);
    w.Key("totalLines");
    w.Int(slice.total_lines);
    w.EndObject();
    std::string body = std::move(w).Finish();
    if (slice.groups.empty()) {
      entry->small_slice_key = std::move(key);
      entry->small_slice = std::make_shared<const std::string>(body);
    }
    lock.unlock();
    c.SetJSONBody(200, std::move(body));
    // Where the following slice starts, readable before the body: a page
    // can ask for it while this one is still on its way and being read.
    if (slice.has_more && !slice.turns.empty()) {
      const model::TurnMeta& last = slice.turns.back();
      c.res.headers.Set("X-Next-Slice", fmt::format("fromLine={}&fromByte={}", last.end_line + 1, last.end_byte));
    }
    return;
  }

  if (!entry->complete) {
    model::SessionDetail d;
    d.meta = *summary;
    d.groups = entry->parser->Groups();
    d.turns = detail::BuildTurns(d.groups);
    model::JsonWriter w;
    model::WriteJSON(w, d);
    entry->complete = std::make_shared<const std::string>(w.str());
  }
  std::shared_ptr<const std::string> complete = entry->complete;
  lock.unlock();
  std::string body;
  if (c.pretty) {
    model::AppendIndented(body, *complete, 0);
  } else {
    body = *complete;
  }
  body += '\n';
  c.SetJSONBody(200, std::move(body));
}

void API::SessionContext(Context& c) {
  auto summary = deps_.store->Session(c.Param("id"));
  if (!summary) return c.Error(404, "not found");
  auto report = detail::BuildContext(summary->file_path);
  if (!report) return c.Error(500, report.error().message());
  c.JSON(200, *report);
}

void API::SessionAgent(Context& c) {
  auto summary = deps_.store->Session(c.Param("id"));
  if (!summary) return c.Error(404, "not found");
  auto d = detail::AgentDetail(summary->file_path, c.Param("agentId"), *summary);
  if (!d) return c.Error(404, "agent not found");
  c.JSON(200, *d);
}

}  // namespace httpapi
