/*
 * Pins the exact JSON that model::ToJSON writes for the model types: key order, camelCase key
 * names, which empty fields are left out, and which are written as null or as zero values. It also
 * checks that TokenStats::Add keeps total equal to the sum of the four counters.
 */
#include "model/model.h"

#include <gtest/gtest.h>

namespace {

// Add recomputes total from the four counters instead of adding to the old total. The initial
// total of 0 becomes 1+2+3+4 = 10. Adding 10, 20, 30 and 40 then gives 11+22+33+44 = 110.
TEST(TokenStatsTest, AddResetsTotalToTheSum) {
  model::TokenStats t{.input = 1, .output = 2, .cache_creation = 3, .cache_read = 4, .total = 0};
  t.Add(0, 0, 0, 0);
  EXPECT_EQ(t.total, 10);
  t.Add(10, 20, 30, 40);
  EXPECT_EQ(t.total, 110);
  EXPECT_EQ(t.cache_read, 44);
}

TEST(ModelJsonTest, ToolCallOmitsEmptyFieldsAndEmbedsRawValues) {
  model::ToolCall bare;
  bare.id = "t1";
  bare.name = "Bash";
  // With no input, no result and is_error false, the keys input, result and isError are all
  // absent.
  EXPECT_EQ(model::ToJSON(bare), "{\"id\":\"t1\",\"name\":\"Bash\"}\n");
  model::ToolCall full;
  full.id = "t2";
  full.name = "Read";
  // input and result hold raw JSON text, so they are embedded as values rather than quoted as
  // strings.
  full.input = R"({"path":"a"})";
  full.result = R"("text")";
  full.is_error = true;
  EXPECT_EQ(model::ToJSON(full),
            "{\"id\":\"t2\",\"name\":\"Read\",\"input\":{\"path\":\"a\"},\"result\":\"text\","
            "\"isError\":true}\n");
}

TEST(ModelJsonTest, UserEventWritesOnlyItsOwnKeys) {
  model::Event e;
  e.kind = "user";
  e.timestamp = base::Time::FromUnix(0, 0);
  e.text = "hi";
  EXPECT_EQ(model::ToJSON(e), "{\"kind\":\"user\",\"timestamp\":\"1970-01-01T00:00:00Z\","
                              "\"text\":\"hi\"}\n");
}

TEST(ModelJsonTest, SummaryKeysInOrderWithoutFilePath) {
  model::SessionSummary s;
  s.id = "abc";
  s.repo_key = "k";
  s.title = "<b>";
  s.status = "historical";
  // Set only to show that file_path never reaches the output.
  s.file_path = "/secret/path.jsonl";
  s.estimated_cost_usd = 0.0375;
  std::string json = model::ToJSON(s);
  // Zero times print as year 0001, and the title's angle brackets are escaped as in the string
  // rules.
  EXPECT_EQ(json,
            "{\"id\":\"abc\",\"repoKey\":\"k\",\"repoName\":\"\",\"repoRoot\":\"\",\"branch\":\"\","
            "\"title\":\"\\u003cb\\u003e\",\"models\":[],\"messageCount\":0,"
            "\"tokens\":{\"input\":0,\"output\":0,\"cacheCreation\":0,\"cacheRead\":0,\"total\":0},"
            "\"totalTokens\":0,\"totalDurationMs\":0,\"estimatedCostUSD\":0.0375,"
            "\"startedAt\":\"0001-01-01T00:00:00Z\",\"endedAt\":\"0001-01-01T00:00:00Z\","
            "\"subagentCount\":0,\"fileSizeBytes\":0,\"status\":\"historical\"}\n");
}

TEST(ModelJsonTest, EmptyTreeHasEmptyReposArray) {
  model::RepoTree t;
  EXPECT_EQ(model::ToJSON(t),
            "{\"repos\":[],\"totalSessions\":0,\"scannedAt\":\"0001-01-01T00:00:00Z\"}\n");
}

TEST(ModelJsonTest, AnnotationTagsNullWhenAbsentAndPatchWritesOnlyPresentFields) {
  model::Annotation a;
  // A default Annotation writes tags as null rather than as an empty array.
  EXPECT_EQ(model::ToJSON(a), "{\"starred\":false,\"tags\":null,\"note\":\"\","
                              "\"updatedAt\":\"0001-01-01T00:00:00Z\"}\n");
  model::AnnotationPatch p;
  p.note = "n";
  // A patch writes only the fields that are set. After tags is set to an empty vector it appears
  // as [], so "unset" and "set to empty" stay distinct.
  EXPECT_EQ(model::ToJSON(p), "{\"note\":\"n\"}\n");
  p.tags = std::vector<std::string>{};
  EXPECT_EQ(model::ToJSON(p), "{\"tags\":[],\"note\":\"n\"}\n");
}

TEST(ModelJsonTest, MapsAreWrittenWithSortedKeys) {
  std::map<std::string, std::int64_t> m{{"b", 2}, {"a", 1}, {"B", 3}};
  // std::map orders keys by byte value, so the uppercase "B" comes before "a".
  EXPECT_EQ(model::ToJSON(m), "{\"B\":3,\"a\":1,\"b\":2}\n");
}

TEST(ModelJsonTest, ContextPhaseWithoutCategoriesWritesNull) {
  model::ContextPhase p;
  p.phase = 1;
  EXPECT_EQ(model::ToJSON(p), "{\"phase\":1,\"categories\":null,\"totalEstTokens\":0}\n");
}

}  // namespace
