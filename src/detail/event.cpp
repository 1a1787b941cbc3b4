// The content-block handlers, one per block type, in a fixed table.
#include "detail/event.h"

namespace detail::internal {

namespace {

std::optional<model::Event> textEvent(const ContentBlock& b, BuildCtx*) {
  if (b.text.empty()) return std::nullopt;
  model::Event e;
  e.kind = "assistant";
  e.text = b.text;
  return e;
}

std::optional<model::Event> thinkingEvent(const ContentBlock& b, BuildCtx*) {
  // Claude Code records redacted thinking as a block with an empty text.
  if (b.thinking.empty()) return std::nullopt;
  model::Event e;
  e.kind = "thinking";
  e.text = b.thinking;
  return e;
}

std::optional<model::Event> toolUseEvent(const ContentBlock& b, BuildCtx* ctx) {
  auto call = std::make_shared<model::ToolCall>();
  call->id = b.id;
  call->name = b.name;
  call->input = b.input;
  // A call without an id can never be answered; it still shows as a call.
  if (ctx != nullptr && !b.id.empty()) {
    std::string_view key = call->id;
    auto [it, added] = ctx->pending.try_emplace(key, call);
    if (!added) {
      // A later call under the same id replaces the earlier one. The key
      // views the old call's id, so the entry is made anew rather than
      // assigned to.
      ctx->pending.erase(it);
      ctx->pending.emplace(key, call);
    }
  }
  model::Event e;
  e.kind = "tool_call";
  e.tool = std::move(call);
  return e;
}

// A result never makes an event of its own: it lands in the call's record,
// which the call's event already shows. The call stays pending, so a second
// result for the same id overwrites the first.
std::optional<model::Event> toolResultEvent(const ContentBlock& b, BuildCtx* ctx) {
  if (ctx == nullptr) return std::nullopt;
  auto it = ctx->pending.find(b.tool_use_id);
  if (it == ctx->pending.end()) return std::nullopt;
  model::ToolCall& call = *it->second;
  if (b.is_error) call.is_error = true;
  // The record-level toolUseResult is the structured form of the result;
  // the block's content is the text the model saw.
  if (!ctx->tool_use_result.empty()) {
    call.result = ctx->tool_use_result;
  } else if (!b.content.empty()) {
    call.result = b.content;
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
  const EventHandler* h = FindEventHandler(block.type);
  if (h == nullptr) return std::nullopt;
  return h->to_event(block, ctx);
}

}  // namespace detail::internal
