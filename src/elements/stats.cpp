// The Stats accumulator: votes for working folder and branch, the time span,
// and the figures that the per-type handlers (registry.cpp) feed.
#include "elements/elements.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "elements/internal.h"
#include "pricing/pricing.h"
#include "rawlog/rawlog.h"

namespace elements {

// A line with no folder or branch casts no vote; otherwise the key's entry is found or added and
// its count goes up by one.
void Stats::vote(VoteMap& votes, base::LastEntry<VoteMap::value_type>& last, std::string_view key) {
  if (key.empty()) return;
  ++base::FindOrAdd(votes, last, key).second;
}

// A timestamp that does not parse comes back zero and is ignored. Lines may arrive in any order,
// so started_ keeps the earliest time and ended_ the latest; the record-type handler runs last,
// after these shared fields.
void Stats::Dispatch(const Line& line) {
  tokens_.ForgetLast();
  vote(cwd_votes_, last_cwd_, line.cwd);
  vote(branch_votes_, last_branch_, line.branch);
  base::Time t = rawlog::ParseTime(line.timestamp);
  if (!t.IsZero()) {
    if (started_.IsZero() || t.Before(started_)) started_ = t;
    if (t.After(ended_)) ended_ = t;
  }
  if (const StatHandler* h = FindStatHandler(line.type)) h->accumulate(*this, line);
}

// A repeat of the model just remembered returns early. Otherwise the set models_ keeps each
// distinct name once, however many lines name it.
void Stats::addModel(std::string_view m) {
  if (last_model_.Find(m) != nullptr) return;
  auto it = models_.find(m);
  if (it == models_.end()) it = models_.emplace(m).first;
  last_model_.Remember(*it);
}

void Stats::addUsage(const Line& line) {
  tokens_.Add(line.model, line.message_id, line.request_id,
              {line.input, line.output, line.cache_creation, line.cache_read});
}

namespace {

// Token counts come from untrusted files: differences and sums wrap around
// instead of overflowing, so that adding a request's change and later taking
// it back leaves the sums exact.
std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
  // Adding and subtracting as unsigned makes wraparound defined: wrapAdd(INT64_MAX, 1) gives
  // INT64_MIN instead of overflowing.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapSub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Each sum moves by the request's change since its previous line: input 10 then 25 adds 10, then
// 15, ending at 25. total is rebuilt from the four sums rather than stepped.
void addChange(model::TokenStats& t, const model::EventUsage& now, const model::EventUsage& was) {
  t.input = wrapAdd(t.input, wrapSub(now.input, was.input));
  t.output = wrapAdd(t.output, wrapSub(now.output, was.output));
  t.cache_creation = wrapAdd(t.cache_creation, wrapSub(now.cache_creation, was.cache_creation));
  t.cache_read = wrapAdd(t.cache_read, wrapSub(now.cache_read, was.cache_read));
  t.total = wrapAdd(wrapAdd(t.input, t.output), wrapAdd(t.cache_creation, t.cache_read));
}

// Overflow needs a and b of the same sign, so b's sign tells which way to clamp: INT64_MAX + 1
// gives INT64_MAX.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

}  // namespace

std::int64_t SaturatingTotal(const model::EventUsage& u) {
  return addSaturating(addSaturating(addSaturating(u.input, u.output), u.cache_creation),
                       u.cache_read);
}

TokenTally::TokenTally(const TokenTally& o) { *this = o; }

// last_model_ and last_ are reset rather than copied because they refer to entries of o's map.
TokenTally& TokenTally::operator=(const TokenTally& o) {
  if (this == &o) return *this;
  by_model_ = o.by_model_;
  last_model_ = {};
  requests_ = o.requests_;
  // The copied slots still name the elements of o's map: take ours.
  requests_.ForEachSlot([this](ModelEntry*& slot) { slot = &*by_model_.find(slot->first); });
  total_ = o.total_;
  last_ = {};
  return *this;
}

void TokenTally::Add(std::string_view model, std::string_view message_id,
                     std::string_view request_id, const model::EventUsage& usage) {
  // Only the first line of a (message id, request id) pair picks the model entry; later lines of
  // that request are credited to it even if they name another model. For output 5 then 12, the
  // total gains 5, then 7.
  auto [req, added] = requests_.Find(message_id, request_id);
  if (added) req.slot = &base::FindOrAdd(by_model_, last_model_, model);
  addChange(total_, usage, req.last);
  addChange(req.slot->second, usage, req.last);
  last_ = {req.slot->first, SaturatingTotal(req.last), SaturatingTotal(usage)};
  req.last = usage;
}

std::string mode(const VoteMap& votes, std::string_view fallback) {
  // Starting below zero lets any key beat the fallback, so the fallback is returned only for an
  // empty map. Ties go to the smaller key: {"b":2, "a":2} gives "a".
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
  // A reported turn duration wins; else the span of the timestamps, and 0 when the span is empty
  // or reversed.
  if (has_dur_) return dur_ms_;
  if (!started_.IsZero() && ended_.After(started_)) return ended_.MillisSince(started_);
  return 0;
}

double Stats::CostUSD() const {
  double sum = 0;
  for (const auto& [name, t] : tokens_.ByModel()) {
    // Each model is priced at the session's last timestamp.
    sum += pricing::Cost(name, ended_, t.input, t.output, t.cache_creation, t.cache_read);
  }
  return sum;
}

std::vector<std::string> Stats::Models() const {
  std::vector<std::string> out(models_.begin(), models_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::string Stats::Title() const {
  // The order of preference is the custom title, the AI title, the first user text's slash
  // command, then its cleaned text, each cut to 80 code points.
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
