// The dashboard figures over the snapshot's sessions.

#include "aggregate/aggregate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "aggregate/internal.h"
#include "aggregate/order.h"
#include "facet/facet.h"

namespace aggregate {
namespace {

constexpr int kDailyTokenDays = 30;
constexpr int kHeatmapDays = 105;
constexpr int kToolDistSize = 8;
constexpr std::size_t kTopSessions = 5;

// Days since 1970-01-01 of the calendar date of `t` shown at `offset` seconds
// east of UTC (the date that t.In(offset).Date() names).
std::int64_t localDay(const base::Time& t, std::int32_t offset) {
  std::int64_t s = t.UnixSeconds() + offset;
  std::int64_t d = s / 86400;
  if (s % 86400 < 0) --d;
  return d;
}

// YYYY-MM-DD of a day number.
std::string dateOf(std::int64_t day) {
  base::CivilDate c = base::CivilFromDays(day);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

// Costs order descending; a NaN (which nothing should produce) sorts last
// instead of breaking the sort.
double costKey(double c) { return std::isnan(c) ? -std::numeric_limits<double>::infinity() : c; }

}  // namespace

model::DashboardStats Aggregator::Dashboard(const base::Time& now) {
  std::shared_ptr<const Computed> c = get();
  const std::vector<SessionRef>& refs = c->refs;
  model::DashboardStats out;

  // Totals and repositories, in list order.
  std::unordered_map<std::string, std::size_t> repo_index;
  for (const SessionRef& r : refs) {
    const model::SessionSummary& s = r.Summary;
    out.Totals.Sessions++;
    out.Totals.Tokens = internal::AddSaturating(out.Totals.Tokens, s.TotalTokens);
    out.Totals.CostUSD += s.EstimatedCostUSD;
    out.Totals.DurationMs = internal::AddSaturating(out.Totals.DurationMs, s.TotalDurationMs);

    auto [it, inserted] = repo_index.try_emplace(s.RepoKey, out.ByRepo.size());
    if (inserted) out.ByRepo.push_back(model::RepoStat{s.RepoKey, s.RepoName, 0, 0, 0});
    model::RepoStat& repo = out.ByRepo[it->second];
    repo.Sessions++;
    repo.Tokens = internal::AddSaturating(repo.Tokens, s.TotalTokens);
    repo.CostUSD += s.EstimatedCostUSD;
  }
  std::sort(out.ByRepo.begin(), out.ByRepo.end(),
            [](const model::RepoStat& a, const model::RepoStat& b) {
              if (a.Tokens != b.Tokens) return a.Tokens > b.Tokens;
              return a.Key < b.Key;
            });

  // Models and tools: from the facet source on every call, else the snapshot.
  if (facet_src_ != nullptr) {
    out.ByModel = facet_src_->ModelTokens();
    out.ToolDist = facet_src_->TopFacet(facet::kTool, kToolDistSize);
    internal::SortByCount(out.ToolDist);
    internal::Limit(out.ToolDist, kToolDistSize);
  } else if (c->facets) {
    out.ByModel.reserve(c->facets->perModelTok.size());
    for (const auto& [name, tokens] : c->facets->perModelTok) {
      out.ByModel.push_back(model::NamedTokens{name, tokens});
    }
    out.ToolDist = topN(c->facets->toolCounts, kToolDistSize);
  }
  internal::SortByTokens(out.ByModel);

  // The costliest sessions: cost descending, equal costs by id.
  std::vector<const model::SessionSummary*> by_cost;
  by_cost.reserve(refs.size());
  for (const SessionRef& r : refs) by_cost.push_back(&r.Summary);
  std::size_t top = std::min(kTopSessions, by_cost.size());
  std::partial_sort(by_cost.begin(), by_cost.begin() + static_cast<std::ptrdiff_t>(top),
                    by_cost.end(),
                    [](const model::SessionSummary* a, const model::SessionSummary* b) {
                      double ca = costKey(a->EstimatedCostUSD), cb = costKey(b->EstimatedCostUSD);
                      if (ca != cb) return ca > cb;
                      return a->ID < b->ID;
                    });
  out.TopSessions.reserve(top);
  for (std::size_t i = 0; i < top; ++i) {
    const model::SessionSummary& s = *by_cost[i];
    out.TopSessions.push_back(model::TopSession{s.ID, s.Title, s.RepoName, s.EstimatedCostUSD});
  }

  // Days, as calendar dates in now's zone: slot n is n days before today. A
  // session counts wholly on the day it ended; one without an end on none.
  const std::int32_t offset = now.Offset();
  const std::int64_t today = localDay(now, offset);
  std::vector<std::int64_t> day_tokens(kDailyTokenDays, 0);
  std::vector<std::int64_t> day_sessions(kHeatmapDays, 0);
  for (const SessionRef& r : refs) {
    const model::SessionSummary& s = r.Summary;
    if (s.EndedAt.IsZero()) continue;
    std::int64_t back = today - localDay(s.EndedAt, offset);
    if (back < 0 || back >= kHeatmapDays) continue;
    day_sessions[static_cast<std::size_t>(back)]++;
    if (back < kDailyTokenDays) {
      std::int64_t& t = day_tokens[static_cast<std::size_t>(back)];
      t = internal::AddSaturating(t, s.TotalTokens);
    }
  }
  // Dates step by calendar day from today's date, oldest first.
  out.DailyTokens.reserve(kDailyTokenDays);
  for (int n = kDailyTokenDays - 1; n >= 0; --n) {
    out.DailyTokens.push_back(model::DayPoint{dateOf(today - n), day_tokens[static_cast<std::size_t>(n)]});
  }
  out.Heatmap.reserve(kHeatmapDays);
  for (int n = kHeatmapDays - 1; n >= 0; --n) {
    out.Heatmap.push_back(model::DayCount{dateOf(today - n), day_sessions[static_cast<std::size_t>(n)]});
  }

  out.GeneratedAt = now;
  return out;
}

}  // namespace aggregate
