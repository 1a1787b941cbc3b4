// Turn figures. One algorithm serves both the parser's group views and a
// list of materialised groups (BuildTurns), so the two never disagree.
#include "detail/detail.h"

#include <unordered_map>

#include "detail/grouping.h"
#include "detail/text.h"
#include "pricing/pricing.h"

namespace detail {

namespace internal {

namespace {

// Groups as views over the parser's events, with the per-event figures that
// were fixed when the events were made.
class ViewSource {
 public:
  // Reads groups as index ranges into the parser's events; info must run parallel to events, one
  // entry per event.
  ViewSource(std::span<const GroupView> g, std::span<const EventInfo> info,
             const std::vector<model::Event>& events)
      : g_(g), info_(info), events_(events) {}

  std::size_t size() const { return g_.size(); }
  GroupKind kind(std::size_t j) const { return g_[j].kind; }
  std::int64_t turn(std::size_t j) const { return g_[j].turn; }
  std::int64_t tokenDelta(std::size_t j) const { return g_[j].token_delta; }
  // An empty range has no first event, and turnsOf then sets no title from that group.
  const model::Event* first(std::size_t j) const {
    return g_[j].begin < g_[j].end ? &events_[g_[j].begin] : nullptr;
  }
  template <class F>
  void forEachEvent(std::size_t j, F&& f) const {
    // The tool class comes from info, fixed when the events were made, not worked out again here.
    for (std::size_t i = g_[j].begin; i < g_[j].end; ++i) f(events_[i], info_[i].tool);
  }

 private:
  std::span<const GroupView> g_;
  std::span<const EventInfo> info_;
  const std::vector<model::Event>& events_;
};

// Reads materialised groups, whose kind is stored as text and mapped back; an unknown kind is
// kOther, which adds neither a title nor tokens.
class GroupSource {
 public:
  explicit GroupSource(const std::vector<model::SemanticGroup>& g) : g_(g) {}

  std::size_t size() const { return g_.size(); }
  GroupKind kind(std::size_t j) const {
    const std::string& k = g_[j].kind;
    if (k == "user") return GroupKind::kUser;
    if (k == "task") return GroupKind::kTask;
    if (k == "assistant") return GroupKind::kAssistant;
    if (k == "system") return GroupKind::kSystem;
    return GroupKind::kOther;
  }
  std::int64_t turn(std::size_t j) const { return g_[j].turn_index; }
  std::int64_t tokenDelta(std::size_t j) const { return g_[j].token_delta; }
  const model::Event* first(std::size_t j) const {
    return g_[j].events.empty() ? nullptr : &g_[j].events.front();
  }
  template <class F>
  void forEachEvent(std::size_t j, F&& f) const {
    // Here the tool class is worked out for each event, as the parser did when it filled info.
    for (const model::Event& e : g_[j].events) f(e, ClassifyTool(e));
  }

 private:
  const std::vector<model::SemanticGroup>& g_;
};

// Events without usage cost nothing; otherwise the price depends on the model and the timestamp.
double costOf(const model::Event& e) {
  if (!e.usage) return 0;
  const model::EventUsage& u = *e.usage;
  return pricing::Cost(e.model, e.timestamp, u.input, u.output, u.cache_creation, u.cache_read);
}

// Every turn gets a slot in order of first appearance, so group_start and positions are the same
// whatever range is asked; only turns whose slot lies in [first, end) get titles, tokens, times,
// cost and counts.
template <class Source>
std::vector<model::TurnMeta> turnsOf(const Source& src, std::size_t first, std::size_t end) {
  // Groups before the first user message (turn 0) count toward the first
  // turn; without any turn they are not counted at all.
  std::optional<std::int64_t> fallback;
  // The first nonzero turn in group order; turns 0, 0, 1, 2 fold the two leading groups into turn
  // 1.
  for (std::size_t j = 0; j < src.size(); ++j) {
    if (src.turn(j) != 0) {
      fallback = src.turn(j);
      break;
    }
  }

  std::vector<model::TurnMeta> turns;
  std::vector<base::Time> latest;
  std::unordered_map<std::int64_t, std::size_t> pos;
  for (std::size_t j = 0; j < src.size(); ++j) {
    std::int64_t t = src.turn(j);
    if (t == 0) {
      if (!fallback) continue;
      t = *fallback;
    }
    // The first group seen of a turn fixes its slot and its group_start.
    auto [it, added] = pos.try_emplace(t, turns.size());
    if (added) {
      model::TurnMeta m;
      m.index = t;
      m.group_start = static_cast<std::int64_t>(j);
      turns.push_back(std::move(m));
      latest.emplace_back();
    }
    if (it->second < first || it->second >= end) continue;
    model::TurnMeta& m = turns[it->second];
    base::Time& last = latest[it->second];

    GroupKind kind = src.kind(j);
    if (kind == GroupKind::kTask || kind == GroupKind::kUser) {
      const model::Event* e = src.first(j);
      // The first user or task group with an event gives the title; later ones keep it.
      if (m.title.empty() && e != nullptr) m.title = summarize(e->text);
    } else if (kind == GroupKind::kAssistant) {
      m.assistant_tokens += src.tokenDelta(j);
    }
    src.forEachEvent(j, [&](const model::Event& e, ToolClass tool) {
      // Zero timestamps are skipped so they cannot pull start_time down or leave the latest time
      // unset.
      if (!e.timestamp.IsZero()) {
        if (m.start_time.IsZero() || e.timestamp < m.start_time) m.start_time = e.timestamp;
        if (e.timestamp > last) last = e.timestamp;
      }
      if (e.usage) m.cost += costOf(e);
      switch (tool) {
        case ToolClass::kNone:
          break;
        case ToolClass::kTool: ++m.tool_calls; break;
        case ToolClass::kMcp: ++m.mcp_calls; break;
        case ToolClass::kSkill: ++m.skill_calls; break;
      }
    });
  }
  // A duration needs both ends: events at 10:00:00 and 10:00:05 give 5000 ms; a turn without
  // timestamps keeps its default.
  for (std::size_t k = 0; k < turns.size(); ++k) {
    if (!latest[k].IsZero() && !turns[k].start_time.IsZero()) {
      turns[k].duration_ms = latest[k].MillisSince(turns[k].start_time);
    }
  }
  return turns;
}

}  // namespace

std::vector<model::TurnMeta> BuildTurnsOver(std::span<const GroupView> groups,
                                            std::span<const EventInfo> info,
                                            const std::vector<model::Event>& events,
                                            std::size_t first, std::size_t end) {
  // With first and end both 0, only the turns' indexes and group_start are filled, which is all
  // the slicer needs to place a slice.
  return turnsOf(ViewSource(groups, info, events), first, end);
}

}  // namespace internal

std::vector<model::TurnMeta> BuildTurns(const std::vector<model::SemanticGroup>& groups) {
  // SIZE_MAX as end works out the figures for every turn.
  return internal::turnsOf(internal::GroupSource(groups), 0, SIZE_MAX);
}

}  // namespace detail
