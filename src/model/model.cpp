/*
 * Writes each model record as a JSON object whose keys come in a fixed order, through the Obj
 * helper. Obj begins the object when it is built and ends it in its destructor. A chain on a
 * temporary Obj(w) therefore closes the object at the end of that statement, and a named Obj o
 * closes it when the function returns, after any keys written under conditions. Members go through
 * val, which calls the WriteJSON overloads of model.h, vectors and optional vectors included. The
 * *Opt helpers leave a key out instead of writing an empty value.
 */
#include "model/model.h"

namespace model {

void TokenStats::Add(std::int64_t input, std::int64_t output, std::int64_t cache_creation,
                     std::int64_t cache_read) {
  // The four fields accumulate, and total is computed again from them, so after Add it equals
  // their sum whatever it held before. Example: fields 10,5,0,0 with Add(1,2,3,4) become 11,7,3,4
  // and total becomes 25.
  this->input += input;
  this->output += output;
  this->cache_creation += cache_creation;
  this->cache_read += cache_read;
  total = this->input + this->output + this->cache_creation + this->cache_read;
}

namespace {

// Small helpers so that each record's writer reads as its key list.
struct Obj {
  // Only a reference, so the writer must outlive the helper.
  JsonWriter& w;
  explicit Obj(JsonWriter& wr) : w(wr) { w.BeginObject(); }
  ~Obj() { w.EndObject(); }
  // The comma operator writes the key and then the value, and returns *this so that calls can be
  // chained.
  Obj& str(std::string_view k, std::string_view v) { return w.Key(k), w.String(v), *this; }
  Obj& num(std::string_view k, std::int64_t v) { return w.Key(k), w.Int(v), *this; }
  Obj& dbl(std::string_view k, double v) { return w.Key(k), w.Double(v), *this; }
  Obj& flag(std::string_view k, bool v) { return w.Key(k), w.Bool(v), *this; }
  Obj& time(std::string_view k, const base::Time& v) { return w.Key(k), w.Time(v), *this; }
  template <class T>
  Obj& val(std::string_view k, const T& v) {
    w.Key(k);
    // The call is resolved when the template is instantiated, so any record, vector, optional
    // vector or map with a WriteJSON overload can be written here.
    WriteJSON(w, v);
    return *this;
  }
  // Omitted when empty.
  Obj& strOpt(std::string_view k, std::string_view v) { return v.empty() ? *this : str(k, v); }
  // Needed because Raw writes an empty text as null; this leaves out the whole key instead.
  Obj& rawOpt(std::string_view k, std::string_view v) {
    if (!v.empty()) w.Key(k), w.Raw(v);
    return *this;
  }
  // Only true is written; false leaves the key out.
  Obj& flagOpt(std::string_view k, bool v) { return v ? flag(k, v) : *this; }
};

}  // namespace

void WriteJSON(JsonWriter& w, const TokenStats& v) {
  Obj(w)
      .num("input", v.input)
      .num("output", v.output)
      .num("cacheCreation", v.cache_creation)
      .num("cacheRead", v.cache_read)
      .num("total", v.total);
}

namespace {

// A session's keys in their order; the card form leaves out what a card in
// the list does not show.
void writeSession(JsonWriter& w, const SessionSummary& v, bool card) {
  // Named, so the object stays open through the conditional keys and closes when the function
  // returns.
  Obj o(w);
  o.str("id", v.id);
  if (!card) o.str("repoKey", v.repo_key);
  o.str("repoName", v.repo_name).str("repoRoot", v.repo_root).str("branch", v.branch).str("title", v.title);
  o.val("models", v.models).num("messageCount", v.message_count);
  if (!card) o.val("tokens", v.tokens);
  o.num("totalTokens", v.total_tokens).num("totalDurationMs", v.total_duration_ms);
  o.dbl("estimatedCostUSD", v.estimated_cost_usd);
  if (!card) o.time("startedAt", v.started_at);
  o.time("endedAt", v.ended_at).num("subagentCount", v.subagent_count);
  // Both fileSizeBytes and status come only in the full form.
  if (!card) o.num("fileSizeBytes", v.file_size_bytes).str("status", v.status);
}

}  // namespace

void WriteJSON(JsonWriter& w, const SessionSummary& v) { writeSession(w, v, false); }

// SessionCard holds a reference, so the summary must stay alive while it is written.
void WriteJSON(JsonWriter& w, const SessionCard& c) { writeSession(w, c.s, true); }

void WriteJSON(JsonWriter& w, const Branch& v) {
  Obj(w).str("name", v.name).num("sessionCount", v.session_count);
}

void WriteJSON(JsonWriter& w, const Repo& v) {
  Obj(w)
      .str("key", v.key)
      .str("name", v.name)
      .num("sessionCount", v.session_count)
      .val("branches", v.branches);
}

void WriteJSON(JsonWriter& w, const RepoTree& v) {
  Obj(w)
      .val("repos", v.repos)
      .num("totalSessions", v.total_sessions)
      .time("scannedAt", v.scanned_at);
}

void WriteJSON(JsonWriter& w, const SearchHit& v) {
  Obj(w).str("id", v.id).str("title", v.title).str("repo", v.repo).str("branch", v.branch);
}

void WriteJSON(JsonWriter& w, const ContentHit& v) {
  Obj(w)
      .str("id", v.id)
      .str("title", v.title)
      .str("repo", v.repo)
      .str("branch", v.branch)
      .num("turnIndex", v.turn_index)
      .str("role", v.role)
      .str("snippet", v.snippet);
}

// input and result are embedded as raw JSON and are left out when empty; isError is written only
// when true.
void WriteJSON(JsonWriter& w, const ToolCall& v) {
  Obj(w)
      .str("id", v.id)
      .str("name", v.name)
      .rawOpt("input", v.input)
      .rawOpt("result", v.result)
      .flagOpt("isError", v.is_error);
}

void WriteJSON(JsonWriter& w, const SystemEvent& v) { Obj(w).str("subtype", v.subtype); }

void WriteJSON(JsonWriter& w, const EventUsage& v) {
  Obj(w)
      .num("input", v.input)
      .num("output", v.output)
      .num("cacheCreation", v.cache_creation)
      .num("cacheRead", v.cache_read);
}

void WriteJSON(JsonWriter& w, const Event& v) {
  Obj o(w);
  o.str("kind", v.kind).time("timestamp", v.timestamp).strOpt("text", v.text);
  // The shared record is written as it stands at writing time, including a result filled in after
  // the event was made. A null pointer leaves out the key.
  if (v.tool) o.val("tool", *v.tool);
  if (v.system) o.val("system", *v.system);
  if (v.usage) o.val("usage", *v.usage);
  o.strOpt("model", v.model);
}

void WriteJSON(JsonWriter& w, const SemanticGroup& v) {
  Obj(w)
      .str("kind", v.kind)
      .num("turnIndex", v.turn_index)
      .strOpt("model", v.model)
      .val("events", v.events)
      .num("tokenDelta", v.token_delta);
}

void WriteJSON(JsonWriter& w, const TurnMeta& v) {
  Obj(w)
      .num("index", v.index)
      .str("title", v.title)
      .num("groupStart", v.group_start)
      .num("assistantTokens", v.assistant_tokens)
      .num("toolCalls", v.tool_calls)
      .dbl("cost", v.cost)
      .time("startTime", v.start_time)
      .num("durationMs", v.duration_ms)
      .num("mcpCalls", v.mcp_calls)
      .num("skillCalls", v.skill_calls)
      .num("startLine", v.start_line)
      .num("endLine", v.end_line)
      .num("startByte", v.start_byte)
      .num("endByte", v.end_byte);
}

void WriteJSON(JsonWriter& w, const DetailSlice& v) {
  Obj(w)
      .flag("reset", v.reset)
      .num("baseTurnIndex", v.base_turn_index)
      .num("baseGroupIndex", v.base_group_index)
      .val("groups", v.groups)
      .val("turns", v.turns)
      .flag("hasMore", v.has_more)
      .num("totalTurns", v.total_turns)
      .num("totalLines", v.total_lines);
}

void WriteJSON(JsonWriter& w, const SessionDetail& v) {
  // meta is written in its full form, not the card form.
  Obj(w).val("meta", v.meta).val("groups", v.groups).val("turns", v.turns);
}

void WriteJSON(JsonWriter& w, const ContextCategory& v) {
  Obj(w).str("name", v.name).num("estTokens", v.est_tokens);
}

// categories is an optional vector: an empty optional is written as null, while the key is always
// present.
void WriteJSON(JsonWriter& w, const ContextPhase& v) {
  Obj(w)
      .num("phase", v.phase)
      .val("categories", v.categories)
      .num("totalEstTokens", v.total_est_tokens);
}

void WriteJSON(JsonWriter& w, const ContextReport& v) {
  Obj(w)
      .val("phases", v.phases)
      .num("windowSize", v.window_size)
      .num("residentTokens", v.resident_tokens);
}

void WriteJSON(JsonWriter& w, const Totals& v) {
  Obj(w)
      .num("sessions", v.sessions)
      .num("tokens", v.tokens)
      .dbl("costUSD", v.cost_usd)
      .num("durationMs", v.duration_ms);
}

void WriteJSON(JsonWriter& w, const NamedTokens& v) {
  Obj(w).str("name", v.name).num("tokens", v.tokens);
}

void WriteJSON(JsonWriter& w, const RepoStat& v) {
  Obj(w)
      .str("key", v.key)
      .str("name", v.name)
      .num("sessions", v.sessions)
      .num("tokens", v.tokens)
      .dbl("costUSD", v.cost_usd);
}

void WriteJSON(JsonWriter& w, const DayPoint& v) {
  Obj(w).str("date", v.date).num("tokens", v.tokens);
}

void WriteJSON(JsonWriter& w, const NamedCount& v) {
  Obj(w).str("name", v.name).num("count", v.count);
}

void WriteJSON(JsonWriter& w, const TopSession& v) {
  Obj(w).str("id", v.id).str("title", v.title).str("repo", v.repo).dbl("costUSD", v.cost_usd);
}

void WriteJSON(JsonWriter& w, const DayCount& v) {
  Obj(w).str("date", v.date).num("count", v.count);
}

// Each list is written as an array in the order it holds, and an empty one as [].
void WriteJSON(JsonWriter& w, const DashboardStats& v) {
  Obj(w)
      .val("totals", v.totals)
      .val("byModel", v.by_model)
      .val("byRepo", v.by_repo)
      .val("dailyTokens", v.daily_tokens)
      .val("toolDist", v.tool_dist)
      .val("topSessions", v.top_sessions)
      .val("heatmap", v.heatmap)
      .time("generatedAt", v.generated_at);
}

void WriteJSON(JsonWriter& w, const AggregateList& v) {
  Obj(w).str("kind", v.kind).val("items", v.items);
}

void WriteJSON(JsonWriter& w, const Annotation& v) {
  // tags is written as null when absent; unlike the patch below, every key is always present.
  Obj(w)
      .flag("starred", v.starred)
      .val("tags", v.tags)
      .str("note", v.note)
      .time("updatedAt", v.updated_at);
}

// Only the fields that are set are written, so an empty patch gives {}. A set but empty note still
// appears as "".
void WriteJSON(JsonWriter& w, const AnnotationPatch& v) {
  Obj o(w);
  if (v.starred) o.flag("starred", *v.starred);
  if (v.tags) o.val("tags", *v.tags);
  if (v.note) o.str("note", *v.note);
}

}  // namespace model
