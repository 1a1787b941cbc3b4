// The plain records that the modules hand to each other and that the HTTP API
// writes as JSON. Fields are in their JSON order; `WriteJSON` writes each
// record under its keys (see json.h for the shared rules). The records carry no
// behaviour except TokenStats::Add.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"
#include "model/json.h"

namespace model {

// ---- Session index ----

struct TokenStats {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cache_creation = 0;
  std::int64_t cache_read = 0;
  std::int64_t total = 0;

  // Adds each count to its field, then sets total to the sum of the four.
  void Add(std::int64_t input, std::int64_t output, std::int64_t cache_creation,
           std::int64_t cache_read);
};

struct SessionSummary {
  std::string id;
  std::string repo_key;
  std::string repo_name;
  std::string repo_root;
  std::string branch;
  std::string title;
  std::vector<std::string> models;
  std::int64_t message_count = 0;
  TokenStats tokens;
  std::int64_t total_tokens = 0;
  std::int64_t total_duration_ms = 0;
  double estimated_cost_usd = 0;
  base::Time started_at;
  base::Time ended_at;
  std::int64_t subagent_count = 0;
  std::int64_t file_size_bytes = 0;
  std::string status;
  std::string file_path;  // never written to JSON
};

struct Branch {
  std::string name;
  std::int64_t session_count = 0;
};

struct Repo {
  std::string key;
  std::string name;
  std::int64_t session_count = 0;
  std::vector<Branch> branches;
};

struct RepoTree {
  std::vector<Repo> repos;
  std::int64_t total_sessions = 0;
  base::Time scanned_at;
};

struct SearchHit {
  std::string id;
  std::string title;
  std::string repo;
  std::string branch;
};

// A turn whose messages hold the searched words. Snippet: a short piece of
// the matching text, each match between U+0002 and U+0003.
struct ContentHit {
  std::string id;
  std::string title;
  std::string repo;
  std::string branch;
  std::int64_t turn_index = 0;
  std::string role;  // "user", "assistant" or "tool"
  std::string snippet;

  bool operator==(const ContentHit&) const = default;
};

// ---- Session detail ----

struct ToolCall {
  std::string id;
  std::string name;
  std::string input;   // raw JSON, omitted when empty
  std::string result;  // raw JSON, omitted when empty
  bool is_error = false;
};

struct SystemEvent {
  std::string subtype;
};

struct EventUsage {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cache_creation = 0;
  std::int64_t cache_read = 0;
};

struct Event {
  std::string kind;
  base::Time timestamp;
  std::string text;
  // Shared so that a tool result that arrives later shows in the event made
  // earlier (the pending-call map and the event hold the same record).
  std::shared_ptr<ToolCall> tool;
  std::optional<SystemEvent> system;
  std::optional<EventUsage> usage;
  std::string model;
};

struct SemanticGroup {
  std::string kind;
  std::int64_t turn_index = 0;
  std::string model;
  std::vector<Event> events;
  std::int64_t token_delta = 0;
};

struct TurnMeta {
  std::int64_t index = 0;
  std::string title;
  std::int64_t group_start = 0;
  std::int64_t assistant_tokens = 0;
  std::int64_t tool_calls = 0;
  double cost = 0;
  base::Time start_time;
  std::int64_t duration_ms = 0;
  std::int64_t mcp_calls = 0;
  std::int64_t skill_calls = 0;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::int64_t start_byte = 0;
  std::int64_t end_byte = 0;
};

struct DetailSlice {
  bool reset = false;
  std::int64_t base_turn_index = 0;
  std::int64_t base_group_index = 0;
  std::vector<SemanticGroup> groups;
  std::vector<TurnMeta> turns;
  bool has_more = false;
  std::int64_t total_turns = 0;
  std::int64_t total_lines = 0;
};

struct SessionDetail {
  SessionSummary meta;
  std::vector<SemanticGroup> groups;
  std::vector<TurnMeta> turns;
};

// ---- Context report ----

struct ContextCategory {
  std::string name;
  std::int64_t est_tokens = 0;
};

struct ContextPhase {
  std::int64_t phase = 0;
  // Absent (null) for a phase without content.
  std::optional<std::vector<ContextCategory>> categories;
  std::int64_t total_est_tokens = 0;
};

struct ContextReport {
  std::vector<ContextPhase> phases;
  std::int64_t window_size = 0;
  std::int64_t resident_tokens = 0;
};

// ---- Dashboard ----

struct Totals {
  std::int64_t sessions = 0;
  std::int64_t tokens = 0;
  double cost_usd = 0;
  std::int64_t duration_ms = 0;
};

struct NamedTokens {
  std::string name;
  std::int64_t tokens = 0;
};

struct RepoStat {
  std::string key;
  std::string name;
  std::int64_t sessions = 0;
  std::int64_t tokens = 0;
  double cost_usd = 0;
};

struct DayPoint {
  std::string date;
  std::int64_t tokens = 0;
};

struct NamedCount {
  std::string name;
  std::int64_t count = 0;
};

struct TopSession {
  std::string id;
  std::string title;
  std::string repo;
  double cost_usd = 0;
};

struct DayCount {
  std::string date;
  std::int64_t count = 0;
};

struct DashboardStats {
  model::Totals totals;
  std::vector<NamedTokens> by_model;
  std::vector<RepoStat> by_repo;
  std::vector<DayPoint> daily_tokens;
  std::vector<NamedCount> tool_dist;
  std::vector<TopSession> top_sessions;
  std::vector<DayCount> heatmap;
  base::Time generated_at;
};

struct AggregateList {
  std::string kind;
  std::vector<NamedCount> items;
};

// ---- Annotations ----

struct Annotation {
  bool starred = false;
  std::optional<std::vector<std::string>> tags;  // null when absent
  std::string note;
  base::Time updated_at;
};

struct AnnotationPatch {
  std::optional<bool> starred;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> note;
};

// ---- JSON ----

void WriteJSON(JsonWriter& w, const TokenStats& v);
void WriteJSON(JsonWriter& w, const SessionSummary& v);
// What a session card shows: the summary without the token breakdown, the
// repository key, the start, the file size and the status. The session list
// answers in this form when asked (`fields=card`); its full form runs to
// megabytes for a long history.
struct SessionCard {
  const SessionSummary& s;
};
void WriteJSON(JsonWriter& w, const SessionCard& v);
void WriteJSON(JsonWriter& w, const Branch& v);
void WriteJSON(JsonWriter& w, const Repo& v);
void WriteJSON(JsonWriter& w, const RepoTree& v);
void WriteJSON(JsonWriter& w, const SearchHit& v);
void WriteJSON(JsonWriter& w, const ContentHit& v);
void WriteJSON(JsonWriter& w, const ToolCall& v);
void WriteJSON(JsonWriter& w, const SystemEvent& v);
void WriteJSON(JsonWriter& w, const EventUsage& v);
void WriteJSON(JsonWriter& w, const Event& v);
void WriteJSON(JsonWriter& w, const SemanticGroup& v);
void WriteJSON(JsonWriter& w, const TurnMeta& v);
void WriteJSON(JsonWriter& w, const DetailSlice& v);
void WriteJSON(JsonWriter& w, const SessionDetail& v);
void WriteJSON(JsonWriter& w, const ContextCategory& v);
void WriteJSON(JsonWriter& w, const ContextPhase& v);
void WriteJSON(JsonWriter& w, const ContextReport& v);
void WriteJSON(JsonWriter& w, const Totals& v);
void WriteJSON(JsonWriter& w, const NamedTokens& v);
void WriteJSON(JsonWriter& w, const RepoStat& v);
void WriteJSON(JsonWriter& w, const DayPoint& v);
void WriteJSON(JsonWriter& w, const NamedCount& v);
void WriteJSON(JsonWriter& w, const TopSession& v);
void WriteJSON(JsonWriter& w, const DayCount& v);
void WriteJSON(JsonWriter& w, const DashboardStats& v);
void WriteJSON(JsonWriter& w, const AggregateList& v);
void WriteJSON(JsonWriter& w, const Annotation& v);
void WriteJSON(JsonWriter& w, const AnnotationPatch& v);

inline void WriteJSON(JsonWriter& w, const std::string& v) { w.String(v); }
inline void WriteJSON(JsonWriter& w, std::int64_t v) { w.Int(v); }

template <class T>
void WriteJSON(JsonWriter& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const T& v : list) WriteJSON(w, v);
  w.EndArray();
}

template <class T>
void WriteJSON(JsonWriter& w, const std::optional<std::vector<T>>& list) {
  if (!list) {
    w.Null();
    return;
  }
  WriteJSON(w, *list);
}

// A map is written with its keys in ascending byte order.
template <class T>
void WriteJSON(JsonWriter& w, const std::map<std::string, T>& m) {
  w.BeginObject();
  for (const auto& [k, v] : m) {
    w.Key(k);
    WriteJSON(w, v);
  }
  w.EndObject();
}

// The whole document for a value, with the trailing newline.
template <class T>
std::string ToJSON(const T& v, bool pretty = false) {
  JsonWriter w(pretty);
  WriteJSON(w, v);
  return std::move(w).Finish();
}

}  // namespace model
