// The session summary and the detail view count a session's tokens alike:
// the summary's tokens of the main transcript (its sub-agents' left out)
// equal the sum of the detail's turn tokens, on generated transcripts with
// every hostile kind and on transcripts of the real client.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "detail/detail.h"
#include "lines.h"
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
  return s->Tokens.Total - sub.Tokens.Total;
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
    for (const model::TurnMeta& t : s.Turns) sum += t.AssistantTokens;
    if (!s.HasMore || s.Turns.empty()) break;
    from_line = s.Turns.back().EndLine + 1;
    from_byte = s.Turns.back().EndByte;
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

TEST(TokensTest, SummaryEqualsTheDetailsTurnsOnRealSessions) {
  ExpectSummaryEqualsDetail(testsupport::SourceDir() + "/tests/fixtures/real-projects", 4);
}

}  // namespace
