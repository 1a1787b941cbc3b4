// The recorded working folder of a transcript, and the dump file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "conv_testing.h"
#include "conversation/conversation.h"
#include "conversation/dump.h"
#include "support/temp_dir.h"

namespace conversation {
namespace {

// The first line holding a non-empty "cwd" decides. Lines without it, with an empty one, that are
// not JSON, or are blank are skipped, a last line without LF is still read, and JSON escapes are
// decoded.
TEST(ResolveSessionCWDTest, FirstRecordedFolderWins) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"first line", R"({"type":"user","cwd":"/home/dev/a"})" "\n" R"({"type":"user","cwd":"/home/dev/b"})" "\n",
       "/home/dev/a"},
      {"after lines without one",
       R"({"type":"summary","summary":"x"})" "\n" R"({"type":"user","cwd":""})" "\n"
       "not json\n\n" R"({"type":"user","cwd":"/srv/later"})" "\n" R"({"cwd":"/srv/last"})" "\n",
       "/srv/later"},
      {"last line without line end", R"({"type":"summary"})" "\n" R"({"cwd":"/x/y"})", "/x/y"},
      {"escaped", R"({"cwd":"C:\\work\\app"})" "\n", R"(C:\work\app)"},
  };
  // Every case writes the same t.jsonl; each expects its own answer, so Write must replace the
  // file's content.
  testsupport::TempDir tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ResolveSessionCWD(tmp.Write("t.jsonl", c.content));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// All three give kNotFound. A file that exists but records no folder gives "file does not exist",
// while a missing file gives a message naming the path.
TEST(ResolveSessionCWDTest, NoFolderOrNoFileIsAnError) {
  testsupport::TempDir tmp;
  struct Case {
    const char* name;
    std::string path;
    base::Error::Code code;
    std::string message_part;
  };
  const Case cases[] = {
      {"no cwd anywhere", tmp.Write("none.jsonl", R"({"type":"user"})" "\n" R"({"cwd":""})" "\n"),
       base::Error::Code::kNotFound, "file does not exist"},
      {"empty file", tmp.Write("empty.jsonl", ""), base::Error::Code::kNotFound,
       "file does not exist"},
      {"missing file", tmp.str() + "/missing.jsonl", base::Error::Code::kNotFound,
       "missing.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ResolveSessionCWD(c.path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().code(), c.code);
    EXPECT_NE(got.error().message().find(c.message_part), std::string::npos)
        << got.error().message();
  }
}

// Only directories count: a regular file, a missing path and an empty path all give false.
TEST(CWDExistsTest, OnlyExistingFolders) {
  testsupport::TempDir tmp;
  EXPECT_TRUE(CWDExists(tmp.Mkdir("dir")));
  EXPECT_FALSE(CWDExists(tmp.Write("file", "x")));
  EXPECT_FALSE(CWDExists(tmp.str() + "/missing"));
  EXPECT_FALSE(CWDExists(""));
}

// Only the last element of the session ID is used, and a trailing slash is ignored.
TEST(DumpTest, PathUsesTheLastElementOfTheSessionID) {
  EXPECT_EQ(DumpPath("/data", "abc-123"), "/data/conversations/abc-123/output.jsonl");
  EXPECT_EQ(DumpPath("/data", "x/y/abc"), "/data/conversations/abc/output.jsonl");
  EXPECT_EQ(DumpPath("/data", "abc/"), "/data/conversations/abc/output.jsonl");
}

TEST(DumpTest, AppendsRecordsWithModes) {
  testsupport::TempDir tmp;
  std::string data = tmp.str() + "/deep/data";
  // With umask 0 the modes checked below are exactly those Dumper chooses, not ones cut down by
  // the process mask.
  mode_t old = ::umask(0);
  auto d = Dumper::Open(data, "sess");
  ::umask(old);
  ASSERT_NE(d, nullptr);
  d->Write("in", "{\"a\":\"<x>\"}");
  d->Write("err", "line\twith tab");
  d->Close();
  // A write after Close is dropped: the file ends up with three records, not four.
  d->Write("out", "after close");
  // A second Open on the same session appends rather than truncating.
  auto again = Dumper::Open(data, "sess");
  ASSERT_NE(again, nullptr);
  again->Write("out", "second run");
  again.reset();

  std::string path = DumpPath(data, "sess");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file is created 0644; the session folder and the intermediate folders Open creates are
  // 0755.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((data + "/conversations/sess").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  std::string text = testsupport::ReadFile(path);
  std::vector<std::string> lines = convtest::Lines(path);
  ASSERT_EQ(lines.size(), 3u) << text;
  EXPECT_EQ(text.back(), '\n');
  auto recs = convtest::ReadDump(path);
  EXPECT_EQ(recs[0].dir, "in");
  EXPECT_EQ(recs[0].line, "{\"a\":\"<x>\"}");
  EXPECT_NE(lines[0].find(R"("line":"{\"a\":\"\u003cx\u003e\"}")"), std::string::npos) << lines[0];
  EXPECT_EQ(recs[1].dir, "err");
  EXPECT_EQ(recs[1].line, "line\twith tab");
  EXPECT_EQ(recs[2].dir, "out");
  EXPECT_EQ(recs[2].line, "second run");
  auto now = static_cast<int64_t>(std::time(nullptr));
  for (const auto& r : recs) {
    EXPECT_LE(r.ts, now);
    // ts is in seconds, so it lies within the last minute.
    EXPECT_GT(r.ts, now - 60);
  }
}

TEST(DumpTest, NoDumpWhenTheFolderCannotBeMade) {
  testsupport::TempDir tmp;
  std::string file = tmp.Write("data", "a file, not a folder");
  // When the data path is a file, the folders cannot be made and Open gives null instead of a
  // dumper.
  EXPECT_EQ(Dumper::Open(file, "sess"), nullptr);
}

}  // namespace
}  // namespace conversation
