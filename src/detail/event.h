// Content blocks to detail events. A chat message carries its content as a
// string or as a list of blocks; each block becomes at most one event
// (assistant text, thinking, a tool call), and tool results are attached to
// the call they answer through a build context shared by all blocks of one
// transcript. Block handlers sit in a fixed table keyed by block type, so a
// new block type is one more row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/string_map.h"
#include "elements/elements.h"
#include "model/model.h"

namespace detail::internal {

// One element of a message's content list. The views point into the decoded
// transcript line (or the decoder's buffers) and are valid only while that
// line is being handled; whatever an event keeps is copied out of them.
struct ContentBlock {
  std::string_view type;         // "text", "thinking", "tool_use", "tool_result", ...
  std::string_view text;         // "text" blocks
  std::string_view thinking;     // "thinking" blocks
  std::string_view id;           // "tool_use" blocks
  std::string_view name;         // "tool_use" blocks
  std::string_view input;        // raw JSON, "tool_use" blocks
  std::string_view tool_use_id;  // "tool_result" blocks: the call answered
  std::string_view content;      // raw JSON, "tool_result" blocks
  bool is_error = false;         // "tool_result" blocks
};

// Tool-use id -> call. A key views the ID of the call it maps to (a session
// has tens of thousands of calls; this saves a copy of each id), so a filed
// call's ID must never change.
using PendingCalls = std::unordered_map<std::string_view, std::shared_ptr<model::ToolCall>,
                                        base::StringHash, std::equal_to<>>;

// The build context of one transcript. Pending maps a tool-use id to the call
// made for it; the event that announced the call holds the same record, so a
// result attached later shows in that event. tool_use_result is the raw
// `toolUseResult` of the user record being handled (empty otherwise); it views
// that record's line and must be cleared before the line goes away.
struct BuildCtx {
  PendingCalls pending;
  std::string_view tool_use_result;
};

// A block handler: the event for one block, or none. Stateless.
struct EventHandler {
  std::string_view block_type;
  std::optional<model::Event> (*to_event)(const ContentBlock& block, BuildCtx* ctx);
};

// The handler registered for a block type, or nullptr.
const EventHandler* FindEventHandler(std::string_view block_type);

// The event for one block (Kind, Text and Tool only; the caller stamps time,
// model and usage), or none for block types without a handler and for blocks
// that make no event of their own. `ctx` may be null: tool calls are then not
// filed and tool results do nothing.
std::optional<model::Event> BlockToEvent(const ContentBlock& block, BuildCtx* ctx);

}  // namespace detail::internal
