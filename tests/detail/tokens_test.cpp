// The session summary and the detail view count a session's tokens alike:
// the summary's tokens of the main transcript (its sub-agents' left out)
// equal the sum of the detail's turn tokens, on generated transcripts with
// every hostile kind, on transcripts of the real client, and on a table of
// hostile usage values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "detail/detail.h"
#include "lines.h"
#include "scanner/internal.h"
#include "scanner/scanner.h"
#include "support/temp_dir.h"

namespace {

// The summary's tokens less what its sub-agents add to them.
std::int64_t SummaryTokens(const std::string& path) {
  auto s = scanner::ScanFile(path);
  EXPECT_TRUE(s.has_value()) << path;
  if (!s) return -1;
  model::SessionSummary sub;
  scanner::addSubagentUsage(sub, path);
  return s->tokens.total - sub.tokens.total;
}

// The sum of the turns' tokens, as a browser receives them: the slices from
// the first turn on, one after the other.
std::int64_t DetailTokens(const std::string& path) {
  detail::SessionParser p;
  EXPECT_TRUE(p.Update(path)) << path;
  std::int64_t sum = 0;
  std::int64_t from_line = 1, from_byte = 0;
  for (;;) {
    model::DetailSlice s = p.Slice(from_line, from_byte, 1500);
    for (const model::TurnMeta& t : s.turns) sum += t.assistant_tokens;
    if (!s.has_more || s.turns.empty()) break;
    from_line = s.turns.back().end_line + 1;
    from_byte = s.turns.back().end_byte;
  }
  return sum;
}

void ExpectSummaryEqualsDetail(const std::string& root, std::size_t min_sessions) {
  const std::vector<std::string> files = scanner::ListSessionFiles(root).paths;
  ASSERT_GE(files.size(), min_sessions) << root;
  testsupport::TempDir completed;
  std::int64_t total = 0;
  for (const std::string& f : files) {
    std::int64_t want = SummaryTokens(f);
    std::string content = testsupport::ReadFile(f);
    std::string path = f;
    // The summary reads a last line that lacks its line end; the detail waits
    // for the line end (the line may still be being written). Compared once
    // the line is complete, in a copy.
    if (!content.empty() && content.back() != '\n') {
      path = completed.Write(std::filesystem::path(f).filename().string(), content + "\n");
      EXPECT_EQ(SummaryTokens(path), want) << f;
    }
    EXPECT_EQ(DetailTokens(path), want) << f;
    total += want;
  }
  EXPECT_GT(total, 0) << root;
}

TEST(TokensTest, SummaryEqualsTheDetailsTurnsOnGeneratedSessions) {
  if (!detail_test::HavePython()) GTEST_SKIP() << "python3 is not available";
  testsupport::TempDir dir;
  std::string cmd = "python3 " + testsupport::SourceDir() + "/tests/fixtures/gen.py --out " +
                    dir.str() + "/p --sessions 40 --seed tokens --long-line-mb 1 --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ExpectSummaryEqualsDetail(dir.str() + "/p", 40);
}

// Usage values of every JSON type and shape, one transcript each: a user
// turn and two lines of one request, the second with `usage`. The summary and
// the detail read each value by the same integer rule, so they agree; the
// expected figure is the rule's (a number's integer part, a numeric string's
// value, 1 for true, 0 for anything else, the first occurrence of a key).
TEST(TokensTest, SummaryEqualsTheDetailsTurnsOnHostileUsageValues) {
  using detail_test::Join;
  using detail_test::Response;
  using detail_test::Text;
  using detail_test::UserText;
  struct Case {
    const char* usage;  // the usage object of the request's second line
    std::int64_t want;  // the request's final figure: this line's counts added up
  };
  const Case cases[] = {
      {R"({"input_tokens":1.5})", 1},
      {R"({"input_tokens":"2"})", 2},
      {R"({"input_tokens":"\u0033"})", 3},
      {R"({"input_tokens":" 2"})", 0},
      {R"({"input_tokens":"2.9"})", 2},
      {R"({"input_tokens":"abc"})", 0},
      {R"({"input_tokens":true,"output_tokens":false})", 1},
      {R"({"input_tokens":null,"output_tokens":[4],"cache_read_input_tokens":{"n":4}})", 0},
      {R"({"input_tokens":-3,"output_tokens":10})", 7},
      {R"({"input_tokens":1e3})", 1000},
      {R"({"input_tokens":1E+2,"output_tokens":25e-1})", 102},
      {R"({"input_tokens":-0.5})", 0},
      {R"({"input_tokens":123456789012345678901234567890})", INT64_MAX},
      {R"({"input_tokens":1e400})", INT64_MAX},
      {R"({"input_tokens":-9223372036854775809})", INT64_MIN},
      {R"({"input_tokens":4,"input_tokens":9})", 4},
      {R"({"input_tokens":4},"usage":{"input_tokens":9})", 4},
      {R"("12")", 0},
      {R"([1,2])", 0},
      {R"(null)", 1},  // no usage: the request keeps its first line's figures
      {R"({"input_tokens":5,"note":"\ud800 lone"})", 5},
      {"{\"input_tokens\":6,\"note\":\"\xff\xfe\"}", 6},
      {R"({"cache_creation_input_tokens":7,"cache_read_input_tokens":8})", 15},
  };
  testsupport::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    const std::string first = Response("msg_1", "req_1", Text("a"), R"({"input_tokens":1})");
    const std::string second = Response("msg_1", "req_1", Text("b"), c.usage);
    const std::string path = dir.Write("p/s" + std::to_string(n++) + ".jsonl",
                                       Join({UserText("hi"), first, second}));
    EXPECT_EQ(SummaryTokens(path), c.want) << c.usage;
    EXPECT_EQ(DetailTokens(path), c.want) << c.usage;
  }
}

TEST(TokensTest, SummaryEqualsTheDetailsTurnsOnRealSessions) {
  ExpectSummaryEqualsDetail(testsupport::SourceDir() + "/tests/fixtures/real-projects", 4);
}

}  // namespace
