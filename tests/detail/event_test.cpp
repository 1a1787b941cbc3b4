/*
 * Tests BlockToEvent, which turns one content block of an assistant or user message into an
 * optional event. It is given a BuildCtx whose `pending` map files each tool call by id, so that a
 * later tool_result block can write into that same shared record instead of making an event of its
 * own. The helpers build the two block kinds that carry ids. The tests cover which block types
 * make events, which fields an event gets, how results and error flags land on a call, the
 * record-level result that overrides block content, and calls made without an id or without any
 * context.
 */
#include "detail/event.h"

#include <gtest/gtest.h>

namespace {

using detail::internal::BlockToEvent;
using detail::internal::BuildCtx;
using detail::internal::ContentBlock;

// Sets only the fields a tool_use block reads: type, id, name and input. The other fields keep
// their defaults.
ContentBlock toolUse(std::string_view id, std::string_view name, std::string_view input) {
  ContentBlock b;
  b.type = "tool_use";
  b.id = id;
  b.name = name;
  b.input = input;
  return b;
}

// is_error defaults to false, so most callers pass only the id and the content.
ContentBlock toolResult(std::string_view id, std::string_view content, bool is_error = false) {
  ContentBlock b;
  b.type = "tool_result";
  b.tool_use_id = id;
  b.content = content;
  b.is_error = is_error;
  return b;
}

// What a block of each type makes, by its "type": the same block (every
// field filled) against a context where call "t0" waits for its result.
TEST(EventTest, EachBlockTypeMakesItsEvent) {
  // One row per block type, applied to the same fully filled block. tool_use files "t1" beside
  // "t0", so 2 calls are pending. tool_result answers "t0" with the block's content, so its record
  // holds `"out"`; the answered call stays in pending, so the count remains 1.
  const struct {
    std::string_view type;
    std::optional<std::string> kind;  // nullopt: no event
    std::string text;
    std::size_t pending;       // calls waiting afterwards
    std::string prior_result;  // what call "t0" holds afterwards
  } cases[] = {
      {"text", "assistant", "said", 1, ""},
      {"thinking", "thinking", "mused", 1, ""},
      {"tool_use", "tool_call", "", 2, ""},
      {"tool_result", std::nullopt, "", 1, R"("out")"},
      // Types without a handler make nothing and answer nothing.
      {"image", std::nullopt, "", 1, ""},
      {"", std::nullopt, "", 1, ""},
      {"Text", std::nullopt, "", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    BuildCtx ctx;
    // Filing "t0" first gives a baseline of one pending call. `prior` keeps the shared record, so
    // the test can see whether the later block answered it.
    auto prior = BlockToEvent(toolUse("t0", "Read", "{}"), &ctx);
    ASSERT_TRUE(prior.has_value());
    // Every field is filled and tool_use_id points at "t0", so only the type varies between rows;
    // only the tool_result handler reads tool_use_id.
    ContentBlock b = toolUse("t1", "Bash", R"({"command":"ls"})");
    b.type = c.type;
    b.text = "said";
    b.thinking = "mused";
    b.tool_use_id = "t0";
    b.content = R"("out")";
    auto e = BlockToEvent(b, &ctx);
    // A tool_result does its work through ctx and still returns no event, so presence of an event
    // is checked apart from its effects.
    ASSERT_EQ(e.has_value(), c.kind.has_value());
    if (e) {
      EXPECT_EQ(e->kind, *c.kind);
      EXPECT_EQ(e->text, c.text);
    }
    EXPECT_EQ(ctx.pending.size(), c.pending);
    EXPECT_EQ(prior->tool->result, c.prior_result);
  }
}

// Each type reads only its own field, and an empty one makes nothing: "image" ignores its text,
// and "redacted_thinking" ignores its thinking.
TEST(EventTest, TextAndThinking) {
  struct {
    std::string_view type, text, thinking;
    std::optional<std::string> kind;
  } cases[] = {
      {"text", "hello", "", "assistant"},        {"text", "", "", std::nullopt},
      {"thinking", "", "pondering", "thinking"}, {"thinking", "", "", std::nullopt},
      {"image", "not read", "", std::nullopt},   {"redacted_thinking", "", "x", std::nullopt},
  };
  for (const auto& c : cases) {
    ContentBlock b;
    b.type = c.type;
    b.text = c.text;
    b.thinking = c.thinking;
    BuildCtx ctx;
    auto e = BlockToEvent(b, &ctx);
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.type << " " << c.text << c.thinking;
    EXPECT_TRUE(ctx.pending.empty());
    if (!e) continue;
    EXPECT_EQ(e->kind, *c.kind);
    // For "text" the event text comes from the text field; for "thinking" it comes from the
    // thinking field.
    EXPECT_EQ(e->text, c.type == "text" ? c.text : c.thinking);
    // BlockToEvent sets only kind and text on these events: no tool record, a zero timestamp and
    // no usage.
    EXPECT_EQ(e->tool, nullptr);
    EXPECT_TRUE(e->timestamp.IsZero());
    EXPECT_FALSE(e->usage.has_value());
  }
}

// A call event and the pending entry share one record, so a result filed through pending appears
// on the event already returned.
TEST(EventTest, ToolCallsAreFiledAndAnsweredLater) {
  BuildCtx ctx;
  auto call = BlockToEvent(toolUse("t1", "Bash", R"({"command":"ls"})"), &ctx);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->kind, "tool_call");
  ASSERT_NE(call->tool, nullptr);
  EXPECT_EQ(call->tool->id, "t1");
  EXPECT_EQ(call->tool->name, "Bash");
  EXPECT_EQ(call->tool->input, R"({"command":"ls"})");
  // The pointers compare equal, which is the same object, not an equal copy.
  EXPECT_EQ(ctx.pending.at("t1"), call->tool);  // one shared record

  // A result makes no event of its own; its only effect is on the filed record.
  EXPECT_FALSE(BlockToEvent(toolResult("t1", R"("file.txt")"), &ctx).has_value());
  EXPECT_EQ(call->tool->result, R"("file.txt")");
  EXPECT_FALSE(call->tool->is_error);

  // A second result overwrites the first; an error flag stays once set.
  BlockToEvent(toolResult("t1", "", /*is_error=*/true), &ctx);
  // An error result with empty content leaves the earlier result in place but sets is_error. A
  // later non-error result then replaces the text, and is_error stays true.
  EXPECT_EQ(call->tool->result, R"("file.txt")");
  EXPECT_TRUE(call->tool->is_error);
  BlockToEvent(toolResult("t1", R"("again")"), &ctx);
  EXPECT_EQ(call->tool->result, R"("again")");
  EXPECT_TRUE(call->tool->is_error);

  // Unknown ids change nothing.
  BlockToEvent(toolResult("t9", R"("x")"), &ctx);
  EXPECT_EQ(ctx.pending.size(), 1u);
  EXPECT_EQ(call->tool->result, R"("again")");
}

// When ctx.tool_use_result is set, it replaces each result block's own content. Both calls end up
// with the same record-level text, not with "one" and "two".
TEST(EventTest, RecordLevelResultWinsForEveryAnsweredCall) {
  BuildCtx ctx;
  auto a = BlockToEvent(toolUse("a", "Read", "{}"), &ctx);
  auto b = BlockToEvent(toolUse("b", "Read", "{}"), &ctx);
  ctx.tool_use_result = R"({"type":"text"})";
  BlockToEvent(toolResult("a", R"("one")"), &ctx);
  BlockToEvent(toolResult("b", R"("two")"), &ctx);
  EXPECT_EQ(a->tool->result, R"({"type":"text"})");
  EXPECT_EQ(b->tool->result, R"({"type":"text"})");
}

// An empty id still gets a tool record on its event but is not filed in pending. A later result
// therefore has no way to reach it.
TEST(EventTest, CallsWithoutIdAndWithoutContext) {
  BuildCtx ctx;
  auto anon = BlockToEvent(toolUse("", "Bash", "{}"), &ctx);
  ASSERT_TRUE(anon.has_value());
  EXPECT_NE(anon->tool, nullptr);
  EXPECT_TRUE(ctx.pending.empty());

  // A later call under the same id replaces the earlier one in Pending.
  auto first = BlockToEvent(toolUse("x", "A", "{}"), &ctx);
  auto second = BlockToEvent(toolUse("x", "B", "{}"), &ctx);
  BlockToEvent(toolResult("x", R"("r")"), &ctx);
  EXPECT_EQ(first->tool->result, "");
  EXPECT_EQ(second->tool->result, R"("r")");

  // Replacing a call that only Pending still holds leaves no dangling entry.
  (void)BlockToEvent(toolUse("z", "Old", "{}"), &ctx);
  auto newer = BlockToEvent(toolUse("z", "New", "{}"), &ctx);
  for (int i = 0; i < 100; ++i) BlockToEvent(toolUse("fill" + std::to_string(i), "F", "{}"), &ctx);
  EXPECT_EQ(ctx.pending.at("z"), newer->tool);
  EXPECT_EQ(ctx.pending.at("z")->name, "New");

  // With a null context a call still makes its event. A result has nowhere to look the call up, so
  // it makes nothing and the record stays empty.
  auto free_call = BlockToEvent(toolUse("y", "Bash", "{}"), nullptr);
  ASSERT_TRUE(free_call.has_value());
  EXPECT_EQ(free_call->kind, "tool_call");
  EXPECT_FALSE(BlockToEvent(toolResult("y", R"("r")"), nullptr).has_value());
  EXPECT_EQ(free_call->tool->result, "");
}

}  // namespace
