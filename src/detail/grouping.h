// Grouping events into semantic groups and turns, over a light description
// of each event, so that a slice of a long session can be cut without
// copying every event: the groups are views (index ranges) until the slice
// materialises the few it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detail/detail.h"
#include "model/model.h"

namespace detail::internal {

enum class EventClass : std::uint8_t {
  kUser,     // "user": opens a turn
  kTask,     // "task"
  kCompact,  // "compact_boundary"
  kModel,    // "assistant", "thinking", "tool_call" and anything else
};

enum class ToolClass : std::uint8_t { kNone, kTool, kMcp, kSkill };

// What grouping and turn figures need of one event, fixed when the event is
// made (its kind and tool never change afterwards) and renewed when a later
// line of its model request brings the request's final usage.
struct EventInfo {
  EventClass cls = EventClass::kModel;
  ToolClass tool = ToolClass::kNone;
  std::int64_t tokens = 0;  // the four usage counts summed
};

EventInfo DescribeEvent(const model::Event& e);
ToolClass ClassifyTool(const model::Event& e);

enum class GroupKind : std::uint8_t { kUser, kTask, kSystem, kAssistant, kOther };

struct GroupView {
  GroupKind kind = GroupKind::kAssistant;
  std::int64_t turn = 0;
  std::size_t begin = 0;  // event index range [begin, end)
  std::size_t end = 0;
  std::size_t model = SIZE_MAX;  // index of the event whose model names the group
  std::int64_t token_delta = 0;
};

// The groups of `events` (described by `info`, same length).
std::vector<GroupView> GroupEvents(std::span<const EventInfo> info,
                                   const std::vector<model::Event>& events);
model::SemanticGroup Materialise(const GroupView& g, const std::vector<model::Event>& events);

// The turns of grouped events (without line and byte ranges). Every turn
// gets its index and group_start; the other figures are filled only for the
// turns in [first, end), since a slice returns only those and pricing every
// request of a long session would dominate its cost.
std::vector<model::TurnMeta> BuildTurnsOver(std::span<const GroupView> groups,
                                            std::span<const EventInfo> info,
                                            const std::vector<model::Event>& events,
                                            std::size_t first = 0, std::size_t end = SIZE_MAX);

// Gives turn k the k-th start; the last turn ends at the consumed totals.
void AssignRanges(std::vector<model::TurnMeta>& turns, const std::vector<TurnPos>& starts,
                  std::int64_t lines, std::int64_t offset);

// Where a slice starts and ends, in turns and groups.
struct SliceCut {
  bool reset = false;
  std::size_t first_turn = 0;
  std::size_t end_turn = 0;
  std::size_t first_group = 0;
  std::size_t end_group = 0;
  bool has_more = false;
};
SliceCut CutSlice(std::size_t group_count, const std::vector<model::TurnMeta>& turns,
                  std::int64_t from_line, std::int64_t from_byte, int max_lines);

// ---- Teammates ----

// Name -> agent id from "<session>/subagents/agent-*.meta.json" (a later
// file replaces an earlier one of the same name); empty when there is none.
std::unordered_map<std::string, std::string> teammateFileMap(const std::string& session_path);

// Whether a tool result is a spawned-teammate result still without agentId.
bool needsTeammateLink(const model::ToolCall& call);

// Adds agentId to the spawned-teammate results among `calls` whose teammate
// has a meta file. Returns the number of calls changed.
std::size_t linkTeammateCalls(const std::string& session_path,
                              std::span<const std::shared_ptr<model::ToolCall>> calls);
// The same over every tool call of a group list.
void linkTeammateAgents(const std::string& session_path, std::vector<model::SemanticGroup>& groups);

// Sets member `key` of the JSON object `raw` to the string `value`; members
// come out in ascending byte order of their names, values byte for byte.
std::optional<std::string> injectField(std::string_view raw, std::string_view key,
                                       std::string_view value);

}  // namespace detail::internal
