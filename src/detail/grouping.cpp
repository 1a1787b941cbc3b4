// Events into semantic groups: a user message, a task notification, a
// compaction marker, or a maximal run of model output.
#include "detail/grouping.h"

#include <optional>

namespace detail::internal {

ToolClass ClassifyTool(const model::Event& e) {
  if (e.Kind != "tool_call" || !e.Tool) return ToolClass::kNone;
  const std::string& name = e.Tool->Name;
  if (name.starts_with("mcp__")) return ToolClass::kMcp;
  if (name == "Skill") return ToolClass::kSkill;
  return ToolClass::kTool;
}

EventInfo DescribeEvent(const model::Event& e) {
  EventInfo info;
  if (e.Kind == "user") {
    info.cls = EventClass::kUser;
  } else if (e.Kind == "task") {
    info.cls = EventClass::kTask;
  } else if (e.Kind == "compact_boundary") {
    info.cls = EventClass::kCompact;
  }
  info.tool = ClassifyTool(e);
  if (e.Usage) {
    const model::EventUsage& u = *e.Usage;
    info.tokens = u.Input + u.Output + u.CacheCreation + u.CacheRead;
  }
  return info;
}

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
        if (!open) open = GroupView{GroupKind::kAssistant, turn, i, i, SIZE_MAX, 0};
        if (!events[i].Model.empty()) open->model = i;
        open->token_delta += info[i].tokens;
        open->end = i + 1;
        break;
    }
  }
  close();
  return out;
}

model::SemanticGroup Materialise(const GroupView& g, const std::vector<model::Event>& events) {
  model::SemanticGroup out;
  switch (g.kind) {
    case GroupKind::kUser:
      out.Kind = "user";
      break;
    case GroupKind::kTask:
      out.Kind = "task";
      break;
    case GroupKind::kSystem:
      out.Kind = "system";
      break;
    case GroupKind::kAssistant:
      out.Kind = "assistant";
      break;
    case GroupKind::kOther:
      break;
  }
  out.TurnIndex = g.turn;
  if (g.model != SIZE_MAX) out.Model = events[g.model].Model;
  out.Events.assign(events.begin() + static_cast<std::ptrdiff_t>(g.begin),
                    events.begin() + static_cast<std::ptrdiff_t>(g.end));
  out.TokenDelta = g.token_delta;
  return out;
}

}  // namespace detail::internal
