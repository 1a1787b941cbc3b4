// Transcripts written by the real Claude Code CLI (see the fixture's README).
#include <gtest/gtest.h>

#include "detail/detail.h"
#include "support/temp_dir.h"

namespace {

// Builds the path of the recorded transcript inside the source tree; the parser, AgentDetail and
// BuildContext all read this one file.
std::string SampleApp() {
  return testsupport::SourceDir() +
         "/tests/fixtures/real-projects/-home-dev-src-sample-app/"
         "8bb8e8da-a049-41ed-9a5d-0c2402a26fe5.jsonl";
}

TEST(RealSessionTest, SampleAppWithSubAgents) {
  detail::SessionParser p;
  ASSERT_TRUE(p.Update(SampleApp()));
  // With has_more false, total_lines equal to Lines() and the last turn ending at Offset(), the
  // checks below require this one slice to hold the whole transcript.
  model::DetailSlice s = p.Slice(1, 0, 1500);

  // One turn per prompt, slash command and command output the person saw.
  const std::vector<std::string> titles = {
      "Please look around this repository and tidy the notes.",
      "Now ask a sub-agent to count the files and read the README.",
      "Run a failing command so we can see how errors look.",
      "This session is being continued from a previous conversation that ran out of con…",
      "/compact",
      "Compacted",
      "/rename Tidy notes and errors",
      "Thanks, that is all for now.",
  };
  ASSERT_EQ(s.turns.size(), titles.size());
  // Streaming i into the failure message shows which title differs.
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(s.turns[i].title, titles[i]) << i;
  EXPECT_FALSE(s.has_more);
  EXPECT_EQ(s.total_lines, p.Lines());
  EXPECT_EQ(s.turns.back().end_byte, p.Offset());

  // Both Agent calls carry their results, which name the sub-agents.
  std::vector<std::string> agent_results;
  int errors = 0;
  // Only events with a tool attached are checked, and each must carry a result; Agent results are
  // gathered in event order, so index 0 is the first Agent call.
  for (const model::Event& e : p.Events()) {
    if (!e.tool) continue;
    EXPECT_FALSE(e.tool->result.empty()) << e.tool->name;
    if (e.tool->is_error) ++errors;
    if (e.tool->name == "Agent") agent_results.push_back(e.tool->result);
  }
  EXPECT_EQ(errors, 2);  // the failing Bash and the missing file
  ASSERT_EQ(agent_results.size(), 2u);
  EXPECT_NE(agent_results[0].find(R"("agentId":"ab6c78c740a0f90cc")"), std::string::npos);
  EXPECT_NE(agent_results[1].find(R"("agentId":"a6eecd909e7f5870d")"), std::string::npos);

  // Only repo_key is filled in, and the test expects it to reach each sub-agent's meta.
  model::SessionSummary parent;
  parent.repo_key = "-home-dev-src-sample-app";
  for (std::string id : {"ab6c78c740a0f90cc", "a6eecd909e7f5870d"}) {
    auto d = detail::AgentDetail(SampleApp(), id, parent);
    // d holds either a detail or an error; on failure the error message is printed with the id.
    ASSERT_TRUE(d) << id << ": " << d.error().message();
    EXPECT_TRUE(d->meta.title.starts_with("Sub-agent task:")) << id;
    EXPECT_EQ(d->meta.repo_key, "-home-dev-src-sample-app");
    EXPECT_EQ(d->meta.branch, "main");
    ASSERT_EQ(d->turns.size(), 1u) << id;
    EXPECT_EQ(d->turns[0].tool_calls, 2) << id;
  }

  auto ctx = detail::BuildContext(SampleApp());
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->phases.size(), 2u);  // one /compact
  EXPECT_GT(ctx->resident_tokens, 0);
}

TEST(RealSessionTest, SearchDemoSkillAndBackgroundTask) {
  detail::SessionParser p;
  ASSERT_TRUE(p.Update(testsupport::SourceDir() +
                       "/tests/fixtures/real-projects/-home-dev-src-search-demo/"
                       "2b1441a5-33a6-4ff7-8639-c793d1b6198d.jsonl"));
  model::DetailSlice s = p.Slice(1, 0, 1500);
  // The whole transcript is one turn whose five tool calls include one skill call.
  ASSERT_EQ(s.turns.size(), 1u);
  EXPECT_EQ(s.turns[0].tool_calls, 5);
  EXPECT_EQ(s.turns[0].skill_calls, 1);
  int tasks = 0;
  // Exactly one group of kind task must exist, tied to turn index 1, with a first event holding
  // the background command notice.
  for (const model::SemanticGroup& g : s.groups) {
    if (g.kind != "task") continue;
    ++tasks;
    EXPECT_EQ(g.turn_index, 1);
    EXPECT_TRUE(g.events[0].text.starts_with("✅ Background command")) << g.events[0].text;
  }
  EXPECT_EQ(tasks, 1);
  // The skill's body is not a message of its own.
  for (const model::Event& e : p.Events()) {
    EXPECT_EQ(e.text.find("Base directory for this skill"), std::string::npos);
  }
}

}  // namespace
