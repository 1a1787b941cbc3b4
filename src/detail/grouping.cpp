// Events into semantic groups: a user message, a task notification, a
// compaction marker, or a maximal run of model output.
#include "detail/grouping.h"

#include <optional>

namespace detail::internal {

ToolClass ClassifyTool(const model::Event& e) {
  if (e.kind != "tool_call" || !e.tool) return ToolClass::kNone;
  const std::string& name = e.tool->name;
  // The "mcp__" prefix is tested before the exact "Skill" match, so a name like "mcp__Skill" is
  // classed kMcp.
  if (name.starts_with("mcp__")) return ToolClass::kMcp;
  if (name == "Skill") return ToolClass::kSkill;
  return ToolClass::kTool;
}

// Kinds other than user, task and compact_boundary keep the default kModel class. Tokens sum the
// four usage counts (10+20+0+5 gives 35) and stay 0 without usage.
EventInfo DescribeEvent(const model::Event& e) {
  EventInfo info;
  if (e.kind == "user") {
    info.cls = EventClass::kUser;
  } else if (e.kind == "task") {
    info.cls = EventClass::kTask;
  } else if (e.kind == "compact_boundary") {
    info.cls = EventClass::kCompact;
  }
  info.tool = ClassifyTool(e);
  if (e.usage) {
    const model::EventUsage& u = *e.usage;
    info.tokens = u.input + u.output + u.cache_creation + u.cache_read;
  }
  return info;
}

// One pass over the events, with info at least as long as events. A user event closes any open run
// and raises the turn, so turns count from 1 and earlier events sit in turn 0. Task and compaction
// events close the run and stand alone in the current turn. Model events extend a single open
// assistant run.
std::vector<GroupView> GroupEvents(std::span<const EventInfo> info,
                                   const std::vector<model::Event>& events) {
  std::vector<GroupView> out;
  std::optional<GroupView> open;
  std::int64_t turn = 0;
  auto close = [&] {
    if (open) out.push_back(*open);
    open.reset();
  };
  auto single = [&](GroupKind kind, std::size_t i) {
    close();
    out.push_back(GroupView{kind, turn, i, i + 1, SIZE_MAX, 0});
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    switch (info[i].cls) {
      case EventClass::kUser:
        close();
        ++turn;
        out.push_back(GroupView{GroupKind::kUser, turn, i, i + 1, SIZE_MAX, 0});
        break;
      case EventClass::kTask:
        single(GroupKind::kTask, i);
        break;
      case EventClass::kCompact:
        single(GroupKind::kSystem, i);
        break;
      case EventClass::kModel:
        // A run opens empty, with end equal to begin; the line after next sets end to i+1, so a
        // one-event run at index 4 covers [4,5).
        if (!open) open = GroupView{GroupKind::kAssistant, turn, i, i, SIZE_MAX, 0};
        // Later events overwrite this, so the last event with a non-empty model names the group.
        if (!events[i].model.empty()) open->model = i;
        open->token_delta += info[i].tokens;
        open->end = i + 1;
        break;
    }
  }
  // Flushes a run still open at the end of the events.
  close();
  return out;
}

// Copies the view's event range into a group. A kOther view leaves kind empty, and a model index
// of SIZE_MAX leaves model empty.
model::SemanticGroup Materialise(const GroupView& g, const std::vector<model::Event>& events) {
  model::SemanticGroup out;
  switch (g.kind) {
    case GroupKind::kUser: out.kind = "user"; break;
    case GroupKind::kTask: out.kind = "task"; break;
    case GroupKind::kSystem: out.kind = "system"; break;
    case GroupKind::kAssistant: out.kind = "assistant"; break;
    case GroupKind::kOther:
      break;
  }
  out.turn_index = g.turn;
  if (g.model != SIZE_MAX) out.model = events[g.model].model;
  out.events.assign(events.begin() + static_cast<std::ptrdiff_t>(g.begin),
                    events.begin() + static_cast<std::ptrdiff_t>(g.end));
  out.token_delta = g.token_delta;
  return out;
}

}  // namespace detail::internal
