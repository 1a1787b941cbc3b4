#include "model/model.h"

namespace model {

void TokenStats::Add(std::int64_t input, std::int64_t output, std::int64_t cache_creation,
                     std::int64_t cache_read) {
  Input += input;
  Output += output;
  CacheCreation += cache_creation;
  CacheRead += cache_read;
  Total = Input + Output + CacheCreation + CacheRead;
}

namespace {

// Small helpers so that each record's writer reads as its key list.
struct Obj {
  JsonWriter& w;
  explicit Obj(JsonWriter& wr) : w(wr) { w.BeginObject(); }
  ~Obj() { w.EndObject(); }
  Obj& str(std::string_view k, std::string_view v) { return w.Key(k), w.String(v), *this; }
  Obj& num(std::string_view k, std::int64_t v) { return w.Key(k), w.Int(v), *this; }
  Obj& dbl(std::string_view k, double v) { return w.Key(k), w.Double(v), *this; }
  Obj& flag(std::string_view k, bool v) { return w.Key(k), w.Bool(v), *this; }
  Obj& time(std::string_view k, const base::Time& v) { return w.Key(k), w.Time(v), *this; }
  template <class T>
  Obj& val(std::string_view k, const T& v) {
    w.Key(k);
    WriteJSON(w, v);
    return *this;
  }
  // Omitted when empty.
  Obj& strOpt(std::string_view k, std::string_view v) { return v.empty() ? *this : str(k, v); }
  Obj& rawOpt(std::string_view k, std::string_view v) {
    if (!v.empty()) w.Key(k), w.Raw(v);
    return *this;
  }
  Obj& flagOpt(std::string_view k, bool v) { return v ? flag(k, v) : *this; }
};

}  // namespace

void WriteJSON(JsonWriter& w, const TokenStats& v) {
  Obj(w)
      .num("input", v.Input)
      .num("output", v.Output)
      .num("cacheCreation", v.CacheCreation)
      .num("cacheRead", v.CacheRead)
      .num("total", v.Total);
}

void WriteJSON(JsonWriter& w, const SessionSummary& v) {
  Obj(w)
      .str("id", v.ID)
      .str("repoKey", v.RepoKey)
      .str("repoName", v.RepoName)
      .str("repoRoot", v.RepoRoot)
      .str("branch", v.Branch)
      .str("title", v.Title)
      .val("models", v.Models)
      .num("messageCount", v.MessageCount)
      .val("tokens", v.Tokens)
      .num("totalTokens", v.TotalTokens)
      .num("totalDurationMs", v.TotalDurationMs)
      .dbl("estimatedCostUSD", v.EstimatedCostUSD)
      .time("startedAt", v.StartedAt)
      .time("endedAt", v.EndedAt)
      .num("subagentCount", v.SubagentCount)
      .num("fileSizeBytes", v.FileSizeBytes)
      .str("status", v.Status);
}

void WriteJSON(JsonWriter& w, const SessionCard& c) {
  const SessionSummary& v = c.s;
  Obj(w)
      .str("id", v.ID)
      .str("repoName", v.RepoName)
      .str("repoRoot", v.RepoRoot)
      .str("branch", v.Branch)
      .str("title", v.Title)
      .val("models", v.Models)
      .num("messageCount", v.MessageCount)
      .num("totalTokens", v.TotalTokens)
      .num("totalDurationMs", v.TotalDurationMs)
      .dbl("estimatedCostUSD", v.EstimatedCostUSD)
      .time("endedAt", v.EndedAt)
      .num("subagentCount", v.SubagentCount);
}

void WriteJSON(JsonWriter& w, const Branch& v) {
  Obj(w).str("name", v.Name).num("sessionCount", v.SessionCount);
}

void WriteJSON(JsonWriter& w, const Repo& v) {
  Obj(w).str("key", v.Key).str("name", v.Name).num("sessionCount", v.SessionCount).val(
      "branches", v.Branches);
}

void WriteJSON(JsonWriter& w, const RepoTree& v) {
  Obj(w).val("repos", v.Repos).num("totalSessions", v.TotalSessions).time("scannedAt", v.ScannedAt);
}

void WriteJSON(JsonWriter& w, const SearchHit& v) {
  Obj(w).str("id", v.ID).str("title", v.Title).str("repo", v.Repo).str("branch", v.Branch);
}

void WriteJSON(JsonWriter& w, const ContentHit& v) {
  Obj(w)
      .str("id", v.ID)
      .str("title", v.Title)
      .str("repo", v.Repo)
      .str("branch", v.Branch)
      .num("turnIndex", v.TurnIndex)
      .str("role", v.Role)
      .str("snippet", v.Snippet);
}

void WriteJSON(JsonWriter& w, const ToolCall& v) {
  Obj(w)
      .str("id", v.ID)
      .str("name", v.Name)
      .rawOpt("input", v.Input)
      .rawOpt("result", v.Result)
      .flagOpt("isError", v.IsError);
}

void WriteJSON(JsonWriter& w, const SystemEvent& v) { Obj(w).str("subtype", v.Subtype); }

void WriteJSON(JsonWriter& w, const EventUsage& v) {
  Obj(w)
      .num("input", v.Input)
      .num("output", v.Output)
      .num("cacheCreation", v.CacheCreation)
      .num("cacheRead", v.CacheRead);
}

void WriteJSON(JsonWriter& w, const Event& v) {
  Obj o(w);
  o.str("kind", v.Kind).time("timestamp", v.Timestamp).strOpt("text", v.Text);
  if (v.Tool) o.val("tool", *v.Tool);
  if (v.System) o.val("system", *v.System);
  if (v.Usage) o.val("usage", *v.Usage);
  o.strOpt("model", v.Model);
}

void WriteJSON(JsonWriter& w, const SemanticGroup& v) {
  Obj(w)
      .str("kind", v.Kind)
      .num("turnIndex", v.TurnIndex)
      .strOpt("model", v.Model)
      .val("events", v.Events)
      .num("tokenDelta", v.TokenDelta);
}

void WriteJSON(JsonWriter& w, const TurnMeta& v) {
  Obj(w)
      .num("index", v.Index)
      .str("title", v.Title)
      .num("groupStart", v.GroupStart)
      .num("assistantTokens", v.AssistantTokens)
      .num("toolCalls", v.ToolCalls)
      .dbl("cost", v.Cost)
      .time("startTime", v.StartTime)
      .num("durationMs", v.DurationMs)
      .num("mcpCalls", v.McpCalls)
      .num("skillCalls", v.SkillCalls)
      .num("startLine", v.StartLine)
      .num("endLine", v.EndLine)
      .num("startByte", v.StartByte)
      .num("endByte", v.EndByte);
}

void WriteJSON(JsonWriter& w, const DetailSlice& v) {
  Obj(w)
      .flag("reset", v.Reset)
      .num("baseTurnIndex", v.BaseTurnIndex)
      .num("baseGroupIndex", v.BaseGroupIndex)
      .val("groups", v.Groups)
      .val("turns", v.Turns)
      .flag("hasMore", v.HasMore)
      .num("totalTurns", v.TotalTurns)
      .num("totalLines", v.TotalLines);
}

void WriteJSON(JsonWriter& w, const SessionDetail& v) {
  Obj(w).val("meta", v.Meta).val("groups", v.Groups).val("turns", v.Turns);
}

void WriteJSON(JsonWriter& w, const ContextCategory& v) {
  Obj(w).str("name", v.Name).num("estTokens", v.EstTokens);
}

void WriteJSON(JsonWriter& w, const ContextPhase& v) {
  Obj(w).num("phase", v.Phase).val("categories", v.Categories).num("totalEstTokens",
                                                                   v.TotalEstTokens);
}

void WriteJSON(JsonWriter& w, const ContextReport& v) {
  Obj(w).val("phases", v.Phases).num("windowSize", v.WindowSize).num("residentTokens",
                                                                     v.ResidentTokens);
}

void WriteJSON(JsonWriter& w, const Totals& v) {
  Obj(w)
      .num("sessions", v.Sessions)
      .num("tokens", v.Tokens)
      .dbl("costUSD", v.CostUSD)
      .num("durationMs", v.DurationMs);
}

void WriteJSON(JsonWriter& w, const NamedTokens& v) {
  Obj(w).str("name", v.Name).num("tokens", v.Tokens);
}

void WriteJSON(JsonWriter& w, const RepoStat& v) {
  Obj(w)
      .str("key", v.Key)
      .str("name", v.Name)
      .num("sessions", v.Sessions)
      .num("tokens", v.Tokens)
      .dbl("costUSD", v.CostUSD);
}

void WriteJSON(JsonWriter& w, const DayPoint& v) {
  Obj(w).str("date", v.Date).num("tokens", v.Tokens);
}

void WriteJSON(JsonWriter& w, const NamedCount& v) {
  Obj(w).str("name", v.Name).num("count", v.Count);
}

void WriteJSON(JsonWriter& w, const TopSession& v) {
  Obj(w).str("id", v.ID).str("title", v.Title).str("repo", v.Repo).dbl("costUSD", v.CostUSD);
}

void WriteJSON(JsonWriter& w, const DayCount& v) {
  Obj(w).str("date", v.Date).num("count", v.Count);
}

void WriteJSON(JsonWriter& w, const DashboardStats& v) {
  Obj(w)
      .val("totals", v.Totals)
      .val("byModel", v.ByModel)
      .val("byRepo", v.ByRepo)
      .val("dailyTokens", v.DailyTokens)
      .val("toolDist", v.ToolDist)
      .val("topSessions", v.TopSessions)
      .val("heatmap", v.Heatmap)
      .time("generatedAt", v.GeneratedAt);
}

void WriteJSON(JsonWriter& w, const AggregateList& v) {
  Obj(w).str("kind", v.Kind).val("items", v.Items);
}

void WriteJSON(JsonWriter& w, const Annotation& v) {
  Obj(w).flag("starred", v.Starred).val("tags", v.Tags).str("note", v.Note).time("updatedAt",
                                                                                 v.UpdatedAt);
}

void WriteJSON(JsonWriter& w, const AnnotationPatch& v) {
  Obj o(w);
  if (v.Starred) o.flag("starred", *v.Starred);
  if (v.Tags) o.val("tags", *v.Tags);
  if (v.Note) o.str("note", *v.Note);
}

}  // namespace model
