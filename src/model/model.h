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
  std::int64_t Input = 0;
  std::int64_t Output = 0;
  std::int64_t CacheCreation = 0;
  std::int64_t CacheRead = 0;
  std::int64_t Total = 0;

  // Adds each count to its field, then sets Total to the sum of the four.
  void Add(std::int64_t input, std::int64_t output, std::int64_t cache_creation,
           std::int64_t cache_read);
};

struct SessionSummary {
  std::string ID;
  std::string RepoKey;
  std::string RepoName;
  std::string RepoRoot;
  std::string Branch;
  std::string Title;
  std::vector<std::string> Models;
  std::int64_t MessageCount = 0;
  TokenStats Tokens;
  std::int64_t TotalTokens = 0;
  std::int64_t TotalDurationMs = 0;
  double EstimatedCostUSD = 0;
  base::Time StartedAt;
  base::Time EndedAt;
  std::int64_t SubagentCount = 0;
  std::int64_t FileSizeBytes = 0;
  std::string Status;
  std::string FilePath;  // never written to JSON
};

struct Branch {
  std::string Name;
  std::int64_t SessionCount = 0;
};

struct Repo {
  std::string Key;
  std::string Name;
  std::int64_t SessionCount = 0;
  std::vector<Branch> Branches;
};

struct RepoTree {
  std::vector<Repo> Repos;
  std::int64_t TotalSessions = 0;
  base::Time ScannedAt;
};

struct SearchHit {
  std::string ID;
  std::string Title;
  std::string Repo;
  std::string Branch;
};

// A turn whose messages hold the searched words. Snippet: a short piece of
// the matching text, each match between U+0002 and U+0003.
struct ContentHit {
  std::string ID;
  std::string Title;
  std::string Repo;
  std::string Branch;
  std::int64_t TurnIndex = 0;
  std::string Role;  // "user", "assistant" or "tool"
  std::string Snippet;

  bool operator==(const ContentHit&) const = default;
};

// ---- Session detail ----

struct ToolCall {
  std::string ID;
  std::string Name;
  std::string Input;   // raw JSON, omitted when empty
  std::string Result;  // raw JSON, omitted when empty
  bool IsError = false;
};

struct SystemEvent {
  std::string Subtype;
};

struct EventUsage {
  std::int64_t Input = 0;
  std::int64_t Output = 0;
  std::int64_t CacheCreation = 0;
  std::int64_t CacheRead = 0;
};

struct Event {
  std::string Kind;
  base::Time Timestamp;
  std::string Text;
  // Shared so that a tool result that arrives later shows in the event made
  // earlier (the pending-call map and the event hold the same record).
  std::shared_ptr<ToolCall> Tool;
  std::optional<SystemEvent> System;
  std::optional<EventUsage> Usage;
  std::string Model;
};

struct SemanticGroup {
  std::string Kind;
  std::int64_t TurnIndex = 0;
  std::string Model;
  std::vector<Event> Events;
  std::int64_t TokenDelta = 0;
};

struct TurnMeta {
  std::int64_t Index = 0;
  std::string Title;
  std::int64_t GroupStart = 0;
  std::int64_t AssistantTokens = 0;
  std::int64_t ToolCalls = 0;
  double Cost = 0;
  base::Time StartTime;
  std::int64_t DurationMs = 0;
  std::int64_t McpCalls = 0;
  std::int64_t SkillCalls = 0;
  std::int64_t StartLine = 0;
  std::int64_t EndLine = 0;
  std::int64_t StartByte = 0;
  std::int64_t EndByte = 0;
};

struct DetailSlice {
  bool Reset = false;
  std::int64_t BaseTurnIndex = 0;
  std::int64_t BaseGroupIndex = 0;
  std::vector<SemanticGroup> Groups;
  std::vector<TurnMeta> Turns;
  bool HasMore = false;
  std::int64_t TotalTurns = 0;
  std::int64_t TotalLines = 0;
};

struct SessionDetail {
  SessionSummary Meta;
  std::vector<SemanticGroup> Groups;
  std::vector<TurnMeta> Turns;
};

// ---- Context report ----

struct ContextCategory {
  std::string Name;
  std::int64_t EstTokens = 0;
};

struct ContextPhase {
  std::int64_t Phase = 0;
  // Absent (null) for a phase without content.
  std::optional<std::vector<ContextCategory>> Categories;
  std::int64_t TotalEstTokens = 0;
};

struct ContextReport {
  std::vector<ContextPhase> Phases;
  std::int64_t WindowSize = 0;
  std::int64_t ResidentTokens = 0;
};

// ---- Dashboard ----

struct Totals {
  std::int64_t Sessions = 0;
  std::int64_t Tokens = 0;
  double CostUSD = 0;
  std::int64_t DurationMs = 0;
};

struct NamedTokens {
  std::string Name;
  std::int64_t Tokens = 0;
};

struct RepoStat {
  std::string Key;
  std::string Name;
  std::int64_t Sessions = 0;
  std::int64_t Tokens = 0;
  double CostUSD = 0;
};

struct DayPoint {
  std::string Date;
  std::int64_t Tokens = 0;
};

struct NamedCount {
  std::string Name;
  std::int64_t Count = 0;
};

struct TopSession {
  std::string ID;
  std::string Title;
  std::string Repo;
  double CostUSD = 0;
};

struct DayCount {
  std::string Date;
  std::int64_t Count = 0;
};

struct DashboardStats {
  model::Totals Totals;
  std::vector<NamedTokens> ByModel;
  std::vector<RepoStat> ByRepo;
  std::vector<DayPoint> DailyTokens;
  std::vector<NamedCount> ToolDist;
  std::vector<TopSession> TopSessions;
  std::vector<DayCount> Heatmap;
  base::Time GeneratedAt;
};

struct AggregateList {
  std::string Kind;
  std::vector<NamedCount> Items;
};

// ---- Annotations ----

struct Annotation {
  bool Starred = false;
  std::optional<std::vector<std::string>> Tags;  // null when absent
  std::string Note;
  base::Time UpdatedAt;
};

struct AnnotationPatch {
  std::optional<bool> Starred;
  std::optional<std::vector<std::string>> Tags;
  std::optional<std::string> Note;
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
