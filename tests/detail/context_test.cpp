/*
 * Checks the context breakdown built from a transcript. Records are split into phases at each
 * compact_boundary system record, and each phase sums estimated tokens by category; the result
 * also carries the window size and the tokens resident after the last request. The estimates in
 * these tests are a quarter of the length rounded down, counted in code points for text and in
 * bytes for raw tool-result JSON: 7 code points give 1, 3 give 0, and 22 bytes give 5. A phase
 * with nothing counted has null categories rather than an empty list.
 */
#include <gtest/gtest.h>

#include "detail/detail.h"
#include "lines.h"
#include "support/temp_dir.h"

namespace {

using namespace detail_test;

using Cats = std::vector<std::pair<std::string, std::int64_t>>;

// Flattens a phase's categories into name and token pairs, empty when categories is null, so
// phases compare as plain vectors.
Cats CategoriesOf(const model::ContextPhase& p) {
  Cats out;
  if (p.categories) {
    for (const auto& c : *p.categories) out.emplace_back(c.name, c.est_tokens);
  }
  return out;
}

TEST(ContextTest, EmptyTranscript) {
  testsupport::TempDir dir;
  auto r = detail::BuildContext(dir.Write("s.jsonl", ""));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->phases.size(), 1u);
  EXPECT_EQ(r->phases[0].phase, 1);
  EXPECT_FALSE(r->phases[0].categories.has_value());
  EXPECT_EQ(r->phases[0].total_est_tokens, 0);
  // An empty transcript still yields one phase and the default window of 200000.
  EXPECT_EQ(r->window_size, 200000);
  EXPECT_EQ(r->resident_tokens, 0);
  // Null categories are written as JSON null, not as an empty array.
  EXPECT_NE(model::ToJSON(*r).find(R"("categories":null)"), std::string::npos);
}

TEST(ContextTest, CategoriesByPhase) {
  const std::string tool_result =
      R"([{"type":"tool_result","tool_use_id":"t","content":"ignored content"}])";
  testsupport::TempDir dir;
  std::string path = dir.Write(
      "s.jsonl",
      Join({
          UserText("seven c"),                                   // 7 code points: 1 token
          UserText("abc"),                                       // under one token: nothing
          UserText("中文中文中文中文"),                          // 8 code points: 2
          UserBlocks(tool_result, R"({"agentId":"abcdefgh"})"),  // 22 bytes: 5
          UserBlocks(tool_result, R"({"type":"text","file":{"filePath":"/a/b.txt"}})"),  // 46: 11
          UserBlocks(tool_result),                                                       // nothing
          UserBlocks(R"([{"type":"image"}])", R"("Error: something")"),                  // 18: 4
          Assistant(
              "r1",
              R"([{"type":"text","text":"twelve chars"},{"type":"thinking","thinking":"0123456789abcdef"},)"
              R"({"type":"tool_use","id":"t","name":"Bash","input":{"command":"ls -la"}}])",
              Usage(100, 1, 20, 3)),
          R"({"type":"attachment","attachment":{"type":"plan_mode","text":"Plan mode is on. Ask before acting."}})",
          "not a record", R"({"type":"system","subtype":"compact_boundary"})",
          R"({"type":"system","subtype":"compact_boundary"})",
          UserBlocks(R"([{"type":"text","text":"hello world!"}])"),
          UserBlocks(tool_result, R"({"status":"teammate_spawned","name":"bob"})"),  // 42: 10
      }));
  // Usage(100, 1, 20, 3) gives the resident 123 checked below: 100 + 20 + 3, leaving out the
  // second figure.
  auto r = detail::BuildContext(path);
  ASSERT_TRUE(r);
  // Two back-to-back boundaries leave an empty second phase, and the line that is not JSON counts
  // toward nothing.
  ASSERT_EQ(r->phases.size(), 3u);
  EXPECT_EQ(CategoriesOf(r->phases[0]), (Cats{{"引用文件", 11},
                                              {"工具输出", 9},
                                              {"Extended thinking", 4},
                                              {"子任务协调", 5},
                                              {"用户消息", 3},
                                              {"助手回复", 3},
                                              {"系统注入", 25}}));
  // The seven categories sum to 60: 11 + 9 + 4 + 5 + 3 + 3 + 25. The user messages give 1 + 0 + 2
  // = 3, and "twelve chars" gives 12 / 4 = 3.
  EXPECT_EQ(r->phases[0].total_est_tokens, 60);
  EXPECT_EQ(r->phases[1].phase, 2);
  EXPECT_FALSE(r->phases[1].categories.has_value());
  // After the boundaries, the 42 bytes of teammate result give 10 and "hello world!" gives 12 / 4
  // = 3.
  EXPECT_EQ(CategoriesOf(r->phases[2]), (Cats{{"子任务协调", 10}, {"用户消息", 3}}));
  EXPECT_EQ(r->phases[2].total_est_tokens, 13);
  // The last request's usage, although later phases have no assistant record.
  EXPECT_EQ(r->resident_tokens, 123);
}

TEST(ContextTest, AUserRecordWhoseMessageDoesNotDecodeCountsNothing) {
  // The same tool result (18 bytes of raw JSON: 4 tokens) under messages of
  // every shape; only an object, null or no message at all lets it count.
  const std::string result = R"("toolUseResult":"Error: something")";
  struct {
    const char* message;
    std::int64_t tool_output;
  } cases[] = {
      {R"("message":5,)", 0},
      {R"("message":"text",)", 0},
      {R"("message":[{"type":"tool_result"}],)", 0},
      {R"("message":true,)", 0},
      {R"("message":null,)", 4},
      {"", 4},
      {R"("message":{"content":[{"type":"tool_result","tool_use_id":"t"}]},)", 4},
  };
  // Each case gets its own folder and a one-record transcript, so only the message shape differs.
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    std::string path =
        dir.Write("s.jsonl", std::string(R"({"type":"user",)") + c.message + result + "}\n");
    auto r = detail::BuildContext(path);
    ASSERT_TRUE(r) << c.message;
    Cats want;
    // Zero means the phase must have no categories at all.
    if (c.tool_output > 0) want.emplace_back("工具输出", c.tool_output);
    EXPECT_EQ(CategoriesOf(r->phases[0]), want) << c.message;
  }
}

TEST(ContextTest, ResidentTokensComeFromTheLastRequest) {
  testsupport::TempDir dir;
  std::string path = dir.Write("s.jsonl", Join({
                                              Assistant("r1", Text("a"), Usage(1000, 5, 200, 30)),
                                              Assistant("r2", Text("b"), Usage(7, 5, 0, 1)),
                                              Assistant("r3", Text("c")),
                                          }));
  // r3 has no usage and is passed over. r2's Usage(7, 5, 0, 1) gives 7 + 0 + 1 = 8, which replaces
  // r1's larger figures.
  auto r = detail::BuildContext(path);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->resident_tokens, 8);
}

TEST(ContextTest, UnreadableFile) {
  testsupport::TempDir dir;
  // A missing file is an error, unlike the empty one in EmptyTranscript.
  EXPECT_FALSE(detail::BuildContext(dir.str() + "/missing.jsonl"));
}

}  // namespace
