/*
 * Checks how sub-agent transcripts and teammate links are read from a session's side folder. For
 * session proj/s1.jsonl the agent files live in proj/s1/subagents as agent-<id>.jsonl, and
 * agent-<id>.meta.json files give a teammate's name. AgentDetail opens one such transcript only
 * for ids made of letters, digits, dash and underscore, and fills missing metadata from the parent
 * summary. teammateFileMap turns the meta files into a name-to-id map. injectField and
 * linkTeammateAgents then use that map to write an agentId into Task results that report a spawned
 * teammate.
 */
#include <gtest/gtest.h>

#include "detail/detail.h"
#include "detail/grouping.h"
#include "detail/internal.h"
#include "lines.h"
#include "support/temp_dir.h"

namespace {

using namespace detail_test;

// Path characters (dots, slashes, backslashes), whitespace, non-ASCII and an embedded NUL are all
// rejected. The NUL case is built with an explicit length of 3.
TEST(AgentIDTest, OnlyLettersDigitsDashAndUnderscore) {
  struct {
    std::string id;
    bool valid;
  } cases[] = {
      {"a6eecd909e7f5870d", true},
      {"Agent_1-x", true},
      {"", false},
      {"a.b", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"a b", false},
      {"é", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::validAgentID(c.id), c.valid) << c.id;
}

class AgentDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // a1 has a prompt, a cwd and usage, while b2 starts with an assistant record and has no
    // prompt.
    session_ = dir_.Write("proj/s1.jsonl", Join({UserText("main prompt")}));
    dir_.Write(
        "proj/s1/subagents/agent-a1.jsonl",
        Join({UserText("Count the files", "2026-01-01T10:00:00Z", R"(,"cwd":"/home/u/tool")"),
              Assistant("r1", Text("There are 3."), Usage(10, 5, 0, 0), "claude-haiku-4-5")}));
    dir_.Write("proj/s1/subagents/agent-b2.jsonl",
               Join({Assistant("r1", Text("no prompt here"), "", "claude-haiku-4-5")}));
    // These are the parent summary fields that the agent's metadata falls back on.
    parent_.repo_key = "parent-key";
    parent_.repo_name = "parent-name";
    parent_.branch = "main";
  }

  testsupport::TempDir dir_;
  std::string session_;
  model::SessionSummary parent_;
};

TEST_F(AgentDetailTest, OpensTheSubAgentTranscript) {
  auto d = detail::AgentDetail(session_, "a1", parent_);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->meta.title, "Count the files");
  EXPECT_EQ(d->meta.repo_key, "parent-key");
  // repo_key comes from the parent, while repo_name is the last part of the agent's own cwd,
  // /home/u/tool.
  EXPECT_EQ(d->meta.repo_name, "tool");  // its own folder
  EXPECT_EQ(d->meta.branch, "main");     // none recorded: the parent's
  // 10 + 5 + 0 + 0 from a1's single Usage record.
  EXPECT_EQ(d->meta.total_tokens, 15);
  // One group for the user prompt and one for the assistant reply.
  ASSERT_EQ(d->groups.size(), 2u);
  EXPECT_EQ(d->groups[1].events[0].text, "There are 3.");
  ASSERT_EQ(d->turns.size(), 1u);
  EXPECT_EQ(d->turns[0].title, "Count the files");
  EXPECT_EQ(d->turns[0].start_line, 0);
}

TEST_F(AgentDetailTest, UntitledAgentsAndErrors) {
  auto d = detail::AgentDetail(session_, "b2", parent_);
  ASSERT_TRUE(d);
  // With no user prompt the title falls back to a fixed placeholder, and there are no turns.
  EXPECT_EQ(d->meta.title, "子 Agent");
  EXPECT_TRUE(d->turns.empty());

  auto missing = detail::AgentDetail(session_, "zz", parent_);
  EXPECT_FALSE(missing);

  // A sibling file that a path-escaping id could reach stays out of reach.
  dir_.Write("proj/agent-x.jsonl", Join({UserText("outside")}));
  // From proj/s1/subagents, ../../agent-x.jsonl would resolve to the sibling file just written.
  // Ids like that, ids with trailing dots or slashes, and the empty id fail with the validation
  // error rather than a lookup error.
  for (std::string_view id : {"../../agent-x", "a1.", "a1/", ""}) {
    auto bad = detail::AgentDetail(session_, id, parent_);
    ASSERT_FALSE(bad) << id;
    EXPECT_EQ(bad.error().message(), "invalid agent id") << id;
  }
}

TEST(TeammateTest, FileMapFromMetaFiles) {
  testsupport::TempDir dir;
  std::string session = dir.Write("proj/s.jsonl", "");
  EXPECT_TRUE(detail::internal::teammateFileMap(session).empty());  // no folder

  dir.Write("proj/s/subagents/agent-b1.meta.json", R"({"name":"bob","agentType":"x"})");
  dir.Write("proj/s/subagents/agent-b2.meta.json",
            R"({"agentType":"y","name":"bob"})");  // sorts later: wins
  dir.Write("proj/s/subagents/agent-c1.meta.json", R"({"name":"carol"})");
  // Skipped: a file with no name, one that is not JSON, an empty name, a file without the
  // .meta.json suffix, and one without the agent- prefix.
  dir.Write("proj/s/subagents/agent-d1.meta.json", R"({"agentType":"nameless"})");
  dir.Write("proj/s/subagents/agent-e1.meta.json", "not json");
  dir.Write("proj/s/subagents/agent-f1.meta.json", R"({"name":""})");
  dir.Write("proj/s/subagents/agent-g1.json", R"({"name":"gina"})");
  dir.Write("proj/s/subagents/other-h1.meta.json", R"({"name":"hal"})");
  auto m = detail::internal::teammateFileMap(session);
  // Only bob and carol survive.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m["bob"], "b2");
  EXPECT_EQ(m["carol"], "c1");
}

TEST(TeammateTest, InjectField) {
  struct {
    std::string raw;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"status":"teammate_spawned","name":"bob","a":[1, 2]})",
       R"({"a":[1, 2],"agentId":"id<1>","name":"bob","status":"teammate_spawned"})"},
      {R"({"agentId":"old","b":{"x" : null}})", R"({"agentId":"id<1>","b":{"x" : null}})"},
      {R"({"k":1,"k":2})", R"({"agentId":"id<1>","k":2})"},
      {R"({"<":true})", R"({"\u003c":true,"agentId":"id<1>"})"},
      {"{}", R"({"agentId":"id<1>"})"},
      {"[1]", std::nullopt},
      {R"("text")", std::nullopt},
      {"{", std::nullopt},
  };
  for (auto& c : cases) {
    if (c.want) {
      // The value is written as a JSON string under the writer's rules.
      std::string& w = *c.want;
      // 5 is the length of "id<1>", which is swapped for the escaped form the writer produces.
      w.replace(w.find("id<1>"), 5, "id\\u003c1\\u003e");
    }
    EXPECT_EQ(detail::internal::injectField(c.raw, "agentId", "id<1>"), c.want) << c.raw;
  }
}

TEST(TeammateTest, SpawnedTeammatesAreLinkedWhenGrouped) {
  testsupport::TempDir dir;
  // call builds a Task tool_use block with the given input. result builds a user record carrying
  // that call's tool_result and the given raw result JSON.
  auto call = [](std::string id, std::string input) {
    return R"({"type":"tool_use","id":")" + id + R"(","name":"Task","input":)" + input + "}";
  };
  auto result = [](std::string id, std::string tur) {
    return UserBlocks(
        R"([{"type":"tool_result","tool_use_id":")" + id + R"(","content":"spawned"}])", tur);
  };
  std::string session = dir.Write(
      "proj/s.jsonl",
      Join({UserText("spawn them"),
            Assistant("r1", "[" + call("t1", R"({"name":"ignored"})") + "," +
                                call("t2", R"({"name":"bob"})") + "," + call("t3", "{}") + "," +
                                call("t4", "{}") + "," + call("t5", "{}") + "]"),
            result("t1", R"({"status":"teammate_spawned","name":"bob","z":1})"),
            result("t2", R"({"status":"teammate_spawned"})"),
            result("t3", R"({"status":"teammate_spawned","name":"bob","agentId":"given"})"),
            result("t4", R"({"status":"completed","name":"bob"})"),
            result("t5", R"({"status":"teammate_spawned","name":"dave"})")}));
  // Only bob has a meta file at first, so only bob can be linked by the first grouping.
  dir.Write("proj/s/subagents/agent-bob1.meta.json", R"({"name":"bob"})");

  detail::SessionParser p;
  ASSERT_TRUE(p.Update(session));
  std::vector<model::SemanticGroup> g = p.Groups();
  ASSERT_EQ(g.size(), 2u);
  const auto& ev = g[1].events;
  ASSERT_EQ(ev.size(), 5u);
  // For t1, the result's own name finds bob1, and the rewritten JSON has sorted keys.
  EXPECT_EQ(ev[0].tool->result,
            R"({"agentId":"bob1","name":"bob","status":"teammate_spawned","z":1})");
  EXPECT_EQ(ev[1].tool->result,
            R"({"agentId":"bob1","status":"teammate_spawned"})");  // the input's name
  // t3 already has an agentId and stays exactly as written. t4 is not a spawn. dave has no meta
  // file yet.
  EXPECT_EQ(ev[2].tool->result, R"({"status":"teammate_spawned","name":"bob","agentId":"given"})");
  EXPECT_EQ(ev[3].tool->result, R"({"status":"completed","name":"bob"})");
  EXPECT_EQ(ev[4].tool->result, R"({"status":"teammate_spawned","name":"dave"})");
  // The parser's own events share the linked records.
  EXPECT_EQ(p.Events()[1].tool->result, ev[0].tool->result);

  // A teammate whose meta file appears later is linked by a later grouping.
  dir.Write("proj/s/subagents/agent-dave9.meta.json", R"({"name":"dave"})");
  model::DetailSlice s = p.Slice(1, 0, 1500);
  EXPECT_EQ(s.groups[1].events[4].tool->result,
            R"({"agentId":"dave9","name":"dave","status":"teammate_spawned"})");

  // The same linking over a plain group list.
  std::vector<model::SemanticGroup> copy = g;
  // A fresh ToolCall keeps this change out of g and out of the parser, whose events share their
  // ToolCall records.
  auto tool = std::make_shared<model::ToolCall>(*copy[1].events[4].tool);
  tool->result = R"({"status":"teammate_spawned","name":"carol"})";
  copy[1].events[4].tool = tool;
  dir.Write("proj/s/subagents/agent-c3.meta.json", R"({"name":"carol"})");
  // The link is written in place through the shared pointer, which is why tool itself now shows
  // the agentId.
  detail::internal::linkTeammateAgents(session, copy);
  EXPECT_EQ(tool->result, R"({"agentId":"c3","name":"carol","status":"teammate_spawned"})");
}

}  // namespace
