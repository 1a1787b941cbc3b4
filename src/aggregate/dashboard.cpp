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
    const model::SessionSummary& s = r.summary;
    out.totals.sessions++;
    out.totals.tokens = internal::AddSaturating(out.totals.tokens, s.total_tokens);
    out.totals.cost_usd += s.estimated_cost_usd;
    out.totals.duration_ms = internal::AddSaturating(out.totals.duration_ms, s.total_duration_ms);

    auto [it, inserted] = repo_index.try_emplace(s.repo_key, out.by_repo.size());
    if (inserted) out.by_repo.push_back(model::RepoStat{s.repo_key, s.repo_name, 0, 0, 0});
    model::RepoStat& repo = out.by_repo[it->second];
    repo.sessions++;
    repo.tokens = internal::AddSaturating(repo.tokens, s.total_tokens);
    repo.cost_usd += s.estimated_cost_usd;
  }
  std::sort(out.by_repo.begin(), out.by_repo.end(),
            [](const model::RepoStat& a, const model::RepoStat& b) {
              if (a.tokens != b.tokens) return a.tokens > b.tokens;
              return a.key < b.key;
            });

  // Models and tools: from the facet source on every call, else the snapshot.
  if (facet_src_ != nullptr) {
    out.by_model = facet_src_->ModelTokens();
    out.tool_dist = facet_src_->TopFacet(facet::kTool, kToolDistSize);
    internal::SortByCount(out.tool_dist);
    internal::Limit(out.tool_dist, kToolDistSize);
  } else if (c->facets) {
    out.by_model.reserve(c->facets->per_model_tok.size());
    for (const auto& [name, tokens] : c->facets->per_model_tok) {
      out.by_model.push_back(model::NamedTokens{name, tokens});
    }
    out.tool_dist = topN(c->facets->tool_counts, kToolDistSize);
  }
  internal::SortByTokens(out.by_model);

  // The costliest sessions: cost descending, equal costs by id.
  std::vector<const model::SessionSummary*> by_cost;
  by_cost.reserve(refs.size());
  for (const SessionRef& r : refs) by_cost.push_back(&r.summary);
  std::size_t top = std::min(kTopSessions, by_cost.size());
  std::partial_sort(
      by_cost.begin(), by_cost.begin() + static_cast<std::ptrdiff_t>(top), by_cost.end(),
      [](const model::SessionSummary* a, const model::SessionSummary* b) {
        double ca = costKey(a->estimated_cost_usd), cb = costKey(b->estimated_cost_usd);
        if (ca != cb) return ca > cb;
        return a->id < b->id;
      });
  out.top_sessions.reserve(top);
  for (std::size_t i = 0; i < top; ++i) {
    const model::SessionSummary& s = *by_cost[i];
    out.top_sessions.push_back(model::TopSession{s.id, s.title, s.repo_name, s.estimated_cost_usd});
  }

  // Days, as calendar dates in now's zone: slot n is n days before today. A
  // session counts wholly on the day it ended; one without an end on none.
  const std::int32_t offset = now.Offset();
  const std::int64_t today = localDay(now, offset);
  std::vector<std::int64_t> day_tokens(kDailyTokenDays, 0);
  std::vector<std::int64_t> day_sessions(kHeatmapDays, 0);
  for (const SessionRef& r : refs) {
    const model::SessionSummary& s = r.summary;
    if (s.ended_at.IsZero()) continue;
    std::int64_t back = today - localDay(s.ended_at, offset);
    if (back < 0 || back >= kHeatmapDays) continue;
    day_sessions[static_cast<std::size_t>(back)]++;
    if (back < kDailyTokenDays) {
      std::int64_t& t = day_tokens[static_cast<std::size_t>(back)];
      t = internal::AddSaturating(t, s.total_tokens);
    }
  }
  // Dates step by calendar day from today's date, oldest first.
  out.daily_tokens.reserve(kDailyTokenDays);
  for (int n = kDailyTokenDays - 1; n >= 0; --n) {
    out.daily_tokens.push_back(
        model::DayPoint{dateOf(today - n), day_tokens[static_cast<std::size_t>(n)]});
  }
  out.heatmap.reserve(kHeatmapDays);
  for (int n = kHeatmapDays - 1; n >= 0; --n) {
    out.heatmap.push_back(
        model::DayCount{dateOf(today - n), day_sessions[static_cast<std::size_t>(n)]});
  }

  out.generated_at = now;
  return out;
}

}  // namespace aggregate
