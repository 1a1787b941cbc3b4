// The Stats accumulator: votes for working folder and branch, the time span,
// and the figures that the per-type handlers (registry.cpp) feed.
#include <algorithm>

#include "elements/elements.h"
#include "pricing/pricing.h"
#include "rawlog/rawlog.h"

namespace elements {

void Stats::vote(VoteMap& votes, LastEntry<VoteMap::value_type>& last, std::string_view key) {
  if (key.empty()) return;
  ++FindOrAdd(votes, last, key).second;
}

void Stats::Dispatch(const Line& line) {
  last_usage_counted_ = false;
  vote(cwd_votes_, last_cwd_, line.CWD);
  vote(branch_votes_, last_branch_, line.Branch);
  base::Time t = rawlog::ParseTime(line.Timestamp);
  if (!t.IsZero()) {
    if (started_.IsZero() || t.Before(started_)) started_ = t;
    if (t.After(ended_)) ended_ = t;
  }
  if (const StatHandler* h = FindStatHandler(line.Type)) h->accumulate(*this, line);
}

void Stats::addModel(std::string_view m) {
  if (last_model_.Find(m) != nullptr) return;
  auto it = models_.find(m);
  if (it == models_.end()) it = models_.emplace(m).first;
  last_model_.Remember(*it);
}

void Stats::addTokens(std::string_view model, std::int64_t input, std::int64_t output,
                      std::int64_t cache_creation, std::int64_t cache_read) {
  tokens_.Add(input, output, cache_creation, cache_read);
  FindOrAdd(by_model_, last_by_model_, model).second.Add(input, output, cache_creation, cache_read);
}

bool Stats::firstUsageOf(const Line& line) {
  if (!line.RequestID.empty()) {
    if (seen_requests_.contains(line.RequestID)) return false;
    if (line.HasUsage) seen_requests_.emplace(line.RequestID);
    return true;
  }
  if (line.UUID.empty()) return true;
  std::string key;
  key.reserve(5 + line.UUID.size());
  key.append("uuid:").append(line.UUID);
  if (seen_requests_.contains(key)) return false;
  if (line.HasUsage) seen_requests_.insert(std::move(key));
  return true;
}

std::string mode(const VoteMap& votes, std::string_view fallback) {
  std::int64_t best_count = -1;
  std::string_view best = fallback;
  for (const auto& [key, count] : votes) {
    if (count > best_count || (count == best_count && std::string_view(key) < best)) {
      best_count = count;
      best = key;
    }
  }
  return std::string(best);
}

std::string Stats::RepoCWD(std::string_view fallback) const { return mode(cwd_votes_, fallback); }

std::string Stats::Branch() const { return mode(branch_votes_, ""); }

std::int64_t Stats::DurationMs() const {
  if (has_dur_) return dur_ms_;
  if (!started_.IsZero() && ended_.After(started_)) return ended_.MillisSince(started_);
  return 0;
}

double Stats::CostUSD() const {
  double sum = 0;
  for (const auto& [name, t] : by_model_) {
    sum += pricing::Cost(name, ended_, t.Input, t.Output, t.CacheCreation, t.CacheRead);
  }
  return sum;
}

std::vector<std::string> Stats::Models() const {
  std::vector<std::string> out(models_.begin(), models_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string Stats::Title() const {
  if (!custom_title_.empty()) return custom_title_;
  if (!ai_title_.empty()) return ai_title_;
  if (!first_user_.empty()) {
    SlashCommandResult cmd = SlashCommand(first_user_);
    if (cmd.found) return truncate(cmd.command, 80);
    std::string clean = cleanUserText(first_user_);
    if (!clean.empty()) return truncate(clean, 80);
  }
  return "(untitled)";
}

}  // namespace elements
