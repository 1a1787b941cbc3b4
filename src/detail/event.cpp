// The content-block handlers, one per block type, in a fixed table.
#include "detail/event.h"

namespace detail::internal {

namespace {

std::optional<model::Event> textEvent(const ContentBlock& b, BuildCtx*) {
  if (b.Text.empty()) return std::nullopt;
  model::Event e;
  e.Kind = "assistant";
  e.Text = b.Text;
  return e;
}

std::optional<model::Event> thinkingEvent(const ContentBlock& b, BuildCtx*) {
  // Claude Code records redacted thinking as a block with an empty text.
  if (b.Thinking.empty()) return std::nullopt;
  model::Event e;
  e.Kind = "thinking";
  e.Text = b.Thinking;
  return e;
}

std::optional<model::Event> toolUseEvent(const ContentBlock& b, BuildCtx* ctx) {
  auto call = std::make_shared<model::ToolCall>();
  call->ID = b.ID;
  call->Name = b.Name;
  call->Input = b.Input;
  // A call without an id can never be answered; it still shows as a call.
  if (ctx != nullptr && !b.ID.empty()) {
    std::string_view key = call->ID;
    auto [it, added] = ctx->Pending.try_emplace(key, call);
    if (!added) {
      // A later call under the same id replaces the earlier one. The key
      // views the old call's id, so the entry is made anew rather than
      // assigned to.
      ctx->Pending.erase(it);
      ctx->Pending.emplace(key, call);
    }
  }
  model::Event e;
  e.Kind = "tool_call";
  e.Tool = std::move(call);
  return e;
}

// A result never makes an event of its own: it lands in the call's record,
// which the call's event already shows. The call stays pending, so a second
// result for the same id overwrites the first.
std::optional<model::Event> toolResultEvent(const ContentBlock& b, BuildCtx* ctx) {
  if (ctx == nullptr) return std::nullopt;
  auto it = ctx->Pending.find(b.ToolUseID);
  if (it == ctx->Pending.end()) return std::nullopt;
  model::ToolCall& call = *it->second;
  if (b.IsError) call.IsError = true;
  // The record-level toolUseResult is the structured form of the result;
  // the block's content is the text the model saw.
  if (!ctx->ToolUseResult.empty()) {
    call.Result = ctx->ToolUseResult;
  } else if (!b.Content.empty()) {
    call.Result = b.Content;
  }
  return std::nullopt;
}

constexpr EventHandler kHandlers[] = {
    {"text", &textEvent},
    {"thinking", &thinkingEvent},
    {"tool_use", &toolUseEvent},
    {"tool_result", &toolResultEvent},
};

}  // namespace

const EventHandler* FindEventHandler(std::string_view block_type) {
  for (const EventHandler& h : kHandlers) {
    if (h.block_type == block_type) return &h;
  }
  return nullptr;
}

std::optional<model::Event> BlockToEvent(const ContentBlock& block, BuildCtx* ctx) {
  const EventHandler* h = FindEventHandler(block.Type);
  if (h == nullptr) return std::nullopt;
  return h->to_event(block, ctx);
}

}  // namespace detail::internal
