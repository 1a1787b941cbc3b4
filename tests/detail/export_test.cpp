/*
 * Tests the two exports of a session. ToMarkdown writes a header from the SessionSummary and then
 * renders each SemanticGroup by its kind. ToJSON writes a whole SessionDetail as indented JSON.
 * The helpers build bare events, tool calls and groups so that each expected string can be traced
 * group by group.
 */
#include <gtest/gtest.h>

#include "detail/detail.h"

namespace {

model::Event Ev(std::string kind, std::string text = "") {
  model::Event e;
  e.kind = std::move(kind);
  e.text = std::move(text);
  return e;
}

// The result is set to a marker that never appears in the expected Markdown: tool calls export
// only their name and input.
model::Event Call(std::string name, std::string input) {
  model::Event e = Ev("tool_call");
  e.tool = std::make_shared<model::ToolCall>();
  e.tool->name = std::move(name);
  e.tool->input = std::move(input);
  e.tool->result = R"("never exported")";
  return e;
}

model::SemanticGroup G(std::string kind, std::vector<model::Event> events, std::string model = "") {
  model::SemanticGroup g;
  g.kind = std::move(kind);
  g.events = std::move(events);
  g.model = std::move(model);
  return g;
}

// The expected text shows the rules. User text is written as is, with no HTML escaping. Thinking
// goes inside a collapsed details block. A tool call becomes its bold name over a json fence that
// holds the input verbatim, so empty input gives an empty fence. A tool_call event with no tool
// record writes nothing. Two boundary events in one system group give a single quoted marker
// between rules. An assistant group with no model gets empty parentheses. Models are joined by ",
// ", and cost shows two decimals, so 3 becomes $3.00.
TEST(ExportTest, MarkdownLayout) {
  model::SessionSummary meta;
  meta.title = "My session";
  meta.repo_name = "proj";
  meta.branch = "main";
  meta.models = {"claude-opus-4-7", "claude-sonnet-4-6"};
  meta.total_tokens = 1234;
  meta.estimated_cost_usd = 3;
  meta.message_count = 7;
  std::vector<model::SemanticGroup> groups = {
      G("user", {Ev("user", "Fix the <bug> & go")}),
      G("assistant",
        {Ev("thinking", "hmm"), Ev("assistant", "On it."),
         Call("Bash", R"({"command":"echo \"a\nb\""})"), Ev("tool_call"), Call("Read", "")},
        "claude-opus-4-7"),
      G("system", {Ev("compact_boundary"), Ev("compact_boundary")}),
      G("task", {Ev("task", "✅ Done")}),
      G("assistant", {Ev("assistant", "bye")}),
  };
  EXPECT_EQ(detail::ToMarkdown(groups, meta),
            "# My session\n\n"
            "- Repo: `proj`  Branch: `main`\n"
            "- Models: claude-opus-4-7, claude-sonnet-4-6\n"
            "- Tokens: 1234  Cost: $3.00 (est)  Messages: 7\n\n"
            "---\n\n"
            "## 用户\n\nFix the <bug> & go\n\n"
            "## Claude (claude-opus-4-7)\n\n"
            "<details><summary>💭 thinking</summary>\n\nhmm\n\n</details>\n\n"
            "On it.\n\n"
            "**🔧 Bash**\n\n```json\n{\"command\":\"echo \\\"a\\nb\\\"\"}\n```\n\n"
            "**🔧 Read**\n\n```json\n\n```\n\n"
            "---\n\n> ⟳ 上下文压缩边界\n\n---\n\n"
            "## claude-task\n\n✅ Done\n\n"
            "## Claude ()\n\nbye\n\n");
}

// With no groups only the header is written. Empty repo and branch give empty backtick pairs, zero
// counts print as 0, and a cost of 0.004 rounds to $0.00.
TEST(ExportTest, MarkdownOfAnEmptySession) {
  model::SessionSummary meta;
  meta.title = "t";
  meta.estimated_cost_usd = 0.004;
  EXPECT_EQ(detail::ToMarkdown({}, meta),
            "# t\n\n- Repo: ``  Branch: ``\n- Models: \n- Tokens: 0  Cost: $0.00 (est)  Messages: "
            "0\n\n---\n\n");
}

// ToJSON indents by two spaces and ends with a newline. The tool input text is embedded as a JSON
// object, not as a quoted string. A default TurnMeta still writes startLine 0, so zero fields are
// kept.
TEST(ExportTest, JSONIsIndentedWithTheNewline) {
  model::SessionDetail d;
  d.meta.id = "s1";
  d.groups = {G("assistant", {Call("Bash", R"({"command":"ls"})")})};
  d.turns.push_back(model::TurnMeta{});
  auto json = detail::ToJSON(d);
  ASSERT_TRUE(json);
  EXPECT_TRUE(json->starts_with("{\n  \"meta\": {\n    \"id\": \"s1\",\n")) << *json;
  EXPECT_TRUE(json->ends_with("\n}\n")) << *json;
  EXPECT_NE(json->find("\"input\": {\n"), std::string::npos) << *json;
  EXPECT_NE(json->find("\"startLine\": 0"), std::string::npos) << *json;
}

}  // namespace
