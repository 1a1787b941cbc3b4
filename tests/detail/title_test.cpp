#include <gtest/gtest.h>

#include <filesystem>

#include "detail/detail.h"
#include "support/temp_dir.h"

namespace {

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TitleTest, AppendsOneRecordPerCall) {
  testsupport::TempDir dir;
  std::string path = dir.Write("s.jsonl", "{\"type\":\"user\"}\n");
  // Whitespace is trimmed from both ends, including a newline and a tab, while inner spaces stay.
  // The earlier content is kept byte for byte.
  ASSERT_TRUE(detail::AppendCustomTitle(path, "s", " \n New <title> & more\t"));
  ASSERT_TRUE(detail::AppendCustomTitle(path, "s", "second"));
  EXPECT_EQ(testsupport::ReadFile(path),
            "{\"type\":\"user\"}\n"
            "{\"type\":\"custom-title\",\"customTitle\":\"New \\u003ctitle\\u003e \\u0026 "
            "more\",\"sessionId\":\"s\"}\n"
            "{\"type\":\"custom-title\",\"customTitle\":\"second\",\"sessionId\":\"s\"}\n");
}

// The ideographic space U+3000 counts as whitespace. The limit counts code points after trimming:
// 200 "中" (600 bytes) pass and 201 fail, and 200 'a' padded with spaces pass.
TEST(TitleTest, Limits) {
  struct {
    std::string title;
    std::string error;  // empty: accepted
  } cases[] = {
      {"", "empty title"},
      {" \t\n\u3000", "empty title"},
      {Repeat("中", 200), ""},
      {Repeat("中", 201), "title too long"},
      {"  " + Repeat("a", 200) + "  ", ""},
      {"inner  spaces\nstay", ""},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    std::string path = dir.Write("s.jsonl", "");
    base::Status st = detail::AppendCustomTitle(path, "id", c.title);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.title;
      EXPECT_FALSE(testsupport::ReadFile(path).empty()) << c.title;
    } else {
      ASSERT_FALSE(st) << c.title;
      EXPECT_EQ(st.error().message(), c.error) << c.title;
      EXPECT_EQ(testsupport::ReadFile(path), "") << c.title;
    }
  }
}

// A missing path is a failure, not a new file.
TEST(TitleTest, NeverCreatesTheFile) {
  testsupport::TempDir dir;
  std::string path = dir.str() + "/gone.jsonl";
  EXPECT_FALSE(detail::AppendCustomTitle(path, "id", "title"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The partial line is closed with "\n" before the record, so the new record never merges into it.
TEST(TitleTest, StartsOnANewLineAfterAPartialOne) {
  testsupport::TempDir dir;
  std::string path = dir.Write("s.jsonl", "{\"type\":\"assistant\",\"mess");
  ASSERT_TRUE(detail::AppendCustomTitle(path, "id", "t"));
  EXPECT_EQ(testsupport::ReadFile(path),
            "{\"type\":\"assistant\",\"mess\n"
            "{\"type\":\"custom-title\",\"customTitle\":\"t\",\"sessionId\":\"id\"}\n");
}

}  // namespace
