/*
 * Checks the scan cache against the transcript files it mirrors. Cache::Open opens or creates the
 * SQLite file, and may drop, move aside or refuse an existing one. Scan lists the transcripts and
 * re-parses only those whose modification second or size no longer match their stored row. It
 * writes summaries and facet rows as one unit and returns the summaries in listing order.
 * FakeParser is passed in as Options::parse and counts its calls, which is how these tests tell a
 * row read back from a new parse. The last tests compare ParseFile's single read of a file with
 * scanner::ScanFile and facet::Extract, and on a generated corpus also with OracleFacets.
 */
#include "scancache/scancache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "facet_oracle.h"
#include "scancache/internal.h"
#include "scancache/sqlite.h"
#include "rawlog/rawlog.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using scancache::Cache;

// A stand-in for the transcript parser that records what it was asked to
// parse. The summary's title is the file's content; its facets count one
// "Bash" use per byte.
struct FakeParser {
  // Guards calls and the lookup in failing, since with several workers the parse function runs on
  // several threads at once.
  std::mutex mu;
  // Counts by file name, so repeated parses of one file count each time, and a/s1.jsonl and
  // b/s1.jsonl count under the same name.
  std::multiset<std::string> calls;
  // Full paths exactly as Scan passes them, compared with the paths TempDir::Write returned.
  std::set<std::string> failing;  // paths that fail to parse

  // The returned function keeps a pointer to this FakeParser, which must outlive every cache that
  // uses it.
  scancache::ParseFunc func() {
    return [this](const std::string& path) -> base::Result<scancache::Parsed> {
      {
        std::lock_guard lock(mu);
        calls.insert(fs::path(path).filename().string());
        // A failing file is still recorded as a call, so count() includes failed parses.
        if (failing.contains(path)) return base::Error::Invalid("cannot parse");
      }
      // Every value derives from the file: the id from the stem, the repo key from the parent
      // folder and the title from the content. A re-parse therefore shows in the title.
      std::string content = testsupport::ReadFile(path);
      scancache::Parsed p;
      auto& s = p.summary;
      s.id = fs::path(path).stem().string();
      s.repo_key = fs::path(path).parent_path().filename().string();
      s.repo_root = "/root/of/" + s.repo_key;
      s.repo_name = s.repo_key;
      s.title = content;
      s.models = {"m1", "m2"};
      // The input token count is the byte count, so changed content changes the totals too.
      s.tokens.Add(static_cast<std::int64_t>(content.size()), 1, 2, 3);
      s.total_tokens = s.tokens.total;
      s.estimated_cost_usd = 0.0375;
      // Only non-empty files get an end time, so the empty s3 keeps a zero one. The half second
      // and the one-hour offset let tests see that a stored time comes back as whole seconds in
      // the local zone.
      if (!content.empty()) s.ended_at = base::Time::FromUnix(1767225600, 500000000, 3600);
      s.status = "historical";
      s.file_path = path;
      s.file_size_bytes = static_cast<std::int64_t>(content.size());
      // Each session gets two facet rows: tool "Bash" counted by bytes, and model_tok "m1" fixed
      // at 10. With the fixture's files of 3, 4 and 0 bytes, that makes six rows, a Bash sum of 7
      // and 30 tokens for m1.
      p.items = {{"tool", "Bash", static_cast<std::int64_t>(content.size())},
                 {"model_tok", "m1", 10}};
      return p;
    };
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return calls.size();
  }
  // Clears only the calls; the failing set stays.
  void reset() {
    std::lock_guard lock(mu);
    calls.clear();
  }
};

// Sets both the access time and the modification time. sec and nsec let tests move a file within a
// second or across one.
void setMtime(const std::string& path, std::int64_t sec, long nsec = 0) {
  struct timespec ts[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

// Returns the first column of the first row, read on the cache's own connection, or -1 when the
// SQL fails to prepare or yields no row.
std::int64_t queryInt(Cache& c, const std::string& sql) {
  auto stmt = Db(c).Prepare(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return -1;
  auto row = stmt->Step();
  if (!row || !*row) return -1;
  return stmt->Int(0);
}

// One "repo_key/id" per summary, in the order Scan returned them.
std::vector<std::string> ids(const scanner::ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& s : r.sessions) out.push_back(s.repo_key + "/" + s.id);
  return out;
}

class ScanCacheTest : public ::testing::Test {
 protected:
  // Three files of 3, 4 and 0 bytes in two project folders, all with the same modification second.
  void SetUp() override {
    projects = tmp.Mkdir("projects");
    a1 = tmp.Write("projects/a/s1.jsonl", "one");
    a2 = tmp.Write("projects/a/s2.jsonl", "two!");
    b3 = tmp.Write("projects/b/s3.jsonl", "");
    for (const auto& p : {a1, a2, b3}) setMtime(p, 1700000000);
  }
  // The short busy timeout makes a locked database give up quickly instead of stalling the test.
  // Returns null when opening fails, after recording the failure.
  std::unique_ptr<Cache> open() {
    scancache::Options o;
    o.parse = parser.func();
    o.busy_timeout_ms = 100;
    auto c = Cache::Open(tmp.str() + "/data/cache.db", o);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
    return c ? std::move(*c) : nullptr;
  }

  testsupport::TempDir tmp;
  FakeParser parser;
  std::string projects, a1, a2, b3;
};

TEST_F(ScanCacheTest, FirstScanParsesAllAndMarksVersions) {
  auto c = open();
  ASSERT_TRUE(c);
  // A new cache gets its schema mark at once, but no parser mark until a scan has stored rows.
  EXPECT_EQ(GetMeta(*c, "schema_version"), scancache::kSchemaVersion);
  EXPECT_EQ(GetMeta(*c, "parser_version"), "");
  // The created_at of the first rows must fall between these two readings of the clock.
  auto before = base::Time::Now().UnixSeconds();
  auto r = c->Scan(projects);
  auto after = base::Time::Now().UnixSeconds();
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s1", "a/s2", "b/s3"}));
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(parser.count(), 3u);
  EXPECT_EQ(GetMeta(*c, "parser_version"), scancache::kParserVersion);
  EXPECT_EQ(GetMeta(*c, "scan_dir"), projects);
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions"), 3);
  // A freshly inserted row has equal created and updated times.
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions WHERE created_at != updated_at"), 0);
  auto created = queryInt(*c, "SELECT MIN(created_at) FROM sessions");
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
}

TEST_F(ScanCacheTest, UnchangedFilesAreReadBackWithoutParsing) {
  auto c = open();
  auto first = c->Scan(projects);
  parser.reset();
  auto second = c->Scan(projects);
  EXPECT_EQ(parser.count(), 0u);
  ASSERT_EQ(ids(second), ids(first));
  // sessions[1] is a/s2 in listing order.
  const auto& s = second.sessions[1];
  EXPECT_EQ(s.title, "two!");
  EXPECT_EQ(s.repo_root, "/root/of/a");  // kept in its own column
  EXPECT_EQ(s.tokens.total, first.sessions[1].tokens.total);
  EXPECT_EQ(s.total_tokens, first.sessions[1].total_tokens);
  EXPECT_EQ(s.models, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(s.estimated_cost_usd, 0.0375);
  EXPECT_EQ(s.file_path, a2);
  EXPECT_EQ(s.status, "historical");
  // Times come back as whole seconds in the local zone.
  EXPECT_EQ(s.ended_at.UnixSeconds(), 1767225600);
  EXPECT_EQ(s.ended_at.Nanos(), 0);
  EXPECT_EQ(s.ended_at.Offset(), base::Time::LocalFromUnix(1767225600).Offset());
  // An unset end time is stored as 0 and read back unset.
  EXPECT_TRUE(second.sessions[2].ended_at.IsZero());
  EXPECT_EQ(queryInt(*c, "SELECT ended_at FROM sessions WHERE id='s3'"), 0);
}

TEST_F(ScanCacheTest, ChangeDetectionBySecondAndSize) {
  auto c = open();
  (void)c->Scan(projects);
  struct {
    const char* what;
    std::string content;
    std::int64_t sec;
    long nsec;
    bool parsed;
  } cases[] = {
      {"same second, same size, new bytes", "ONE", 1700000000, 900000000, false},
      {"size changed", "one more", 1700000000, 0, true},
      {"second changed", "one more", 1700000001, 0, true},
  };
  // The cases run in order on the same file and cache. The first keeps the second and the 3-byte
  // size and changes only the bytes and nanoseconds, so the stored title "one" comes back without
  // a parse. The second grows the file to 8 bytes. The third keeps those 8 bytes and moves the
  // second.
  for (const auto& k : cases) {
    tmp.Write("projects/a/s1.jsonl", k.content);
    setMtime(a1, k.sec, k.nsec);
    parser.reset();
    auto r = c->Scan(projects);
    EXPECT_EQ(parser.count(), k.parsed ? 1u : 0u) << k.what;
    // A parsed file returns its new content as its title; otherwise the title stored by the first
    // scan comes back.
    EXPECT_EQ(r.sessions[0].title, k.parsed ? k.content : "one") << k.what;
  }
}

TEST_F(ScanCacheTest, UpdatedRowKeepsCreatedAt) {
  auto c = open();
  (void)c->Scan(projects);
  // Stamps both times to 5 so the test can see which of them the next write changes.
  ASSERT_TRUE(Db(*c).Exec("UPDATE sessions SET created_at=5, updated_at=5"));
  // The size changes from 3 to 7 bytes, so s1 is re-parsed and its row updated, while s2's row is
  // not written.
  tmp.Write("projects/a/s1.jsonl", "changed");
  (void)c->Scan(projects);
  EXPECT_EQ(queryInt(*c, "SELECT created_at FROM sessions WHERE id='s1'"), 5);
  EXPECT_GT(queryInt(*c, "SELECT updated_at FROM sessions WHERE id='s1'"), 5);
  EXPECT_EQ(queryInt(*c, "SELECT updated_at FROM sessions WHERE id='s2'"), 5);
}

TEST_F(ScanCacheTest, VanishedFileLosesRowAndFacets) {
  auto c = open();
  (void)c->Scan(projects);
  // FakeParser gives each session two facet rows.
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM session_facets WHERE session_id='s2'"), 2);
  fs::remove(a2);
  auto r = c->Scan(projects);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s1", "b/s3"}));
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions WHERE id='s2'"), 0);
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM session_facets WHERE session_id='s2'"), 0);
}

TEST_F(ScanCacheTest, FileThatStopsParsingKeepsItsRowButIsSkipped) {
  auto c = open();
  (void)c->Scan(projects);
  // The new size makes the scan re-parse s2, and the parser is told to fail for it.
  tmp.Write("projects/a/s2.jsonl", "now broken");
  parser.failing.insert(a2);
  auto r = c->Scan(projects);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s1", "b/s3"}));
  // The failure counts as skipped and leaves the summary out of the result. The row and facets
  // from the first scan stay.
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions WHERE id='s2'"), 1);
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM session_facets WHERE session_id='s2'"), 2);
}

TEST_F(ScanCacheTest, FileVanishingBetweenListingAndParsingIsSkipped) {
  scancache::Options o;
  o.parse = [&](const std::string& path) -> base::Result<scancache::Parsed> {
    // Removes a1 just before the real parser reads it, as if the file vanished after the listing.
    if (path == a1) fs::remove(path);
    return scancache::ParseFile(path);
  };
  auto c = Cache::Open(tmp.str() + "/data/cache.db", o);
  ASSERT_TRUE(c);
  auto r = (*c)->Scan(projects);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s2", "b/s3"}));
}

TEST_F(ScanCacheTest, AnotherProjectsFolderEmptiesTheCache) {
  auto c = open();
  (void)c->Scan(projects);
  std::string other = tmp.Mkdir("other");
  tmp.Write("other/x/o1.jsonl", "o");
  // Scanning a folder other than the stored scan_dir clears the old folder's rows, facets
  // included, and records the new folder.
  auto r = c->Scan(other);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"x/o1"}));
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM session_facets WHERE session_id!='o1'"), 0);
  EXPECT_EQ(GetMeta(*c, "scan_dir"), other);
}

TEST_F(ScanCacheTest, OlderParserVersionIsReparsed) {
  auto c = open();
  (void)c->Scan(projects);
  // A parser mark that differs from kParserVersion makes the next scan parse every file again.
  ASSERT_TRUE(SetMeta(*c, "parser_version", "4"));
  parser.reset();
  (void)c->Scan(projects);
  EXPECT_EQ(parser.count(), 3u);
}

TEST_F(ScanCacheTest, OlderSchemaIsDroppedOnOpen) {
  {
    // The scope closes this cache before the second open.
    auto c = open();
    (void)c->Scan(projects);
    ASSERT_TRUE(SetMeta(*c, "schema_version", "2"));
  }
  auto c = open();
  ASSERT_TRUE(c);
  // Opening drops the tables of a cache with an older schema mark and writes the current mark.
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(GetMeta(*c, "schema_version"), scancache::kSchemaVersion);
  // The old parser and folder marks remain; the empty tables make the next
  // scan parse everything.
  parser.reset();
  (void)c->Scan(projects);
  EXPECT_EQ(parser.count(), 3u);
}

// The sessions table as stored on disk: a cache written by an earlier build
// of the same schema version must read the same. Changing a row here needs a
// new kSchemaVersion.
TEST_F(ScanCacheTest, SessionsTableKeepsItsStoredColumns) {
  auto c = open();
  ASSERT_TRUE(c);
  struct Col {
    std::string name, type;
    bool not_null;
    std::string dflt;
    bool pk;
    bool operator==(const Col&) const = default;
  };
  const std::vector<Col> want = {
      {"id", "TEXT", false, "", true},
      {"repo_key", "TEXT", true, "", false},
      {"repo_name", "TEXT", true, "''", false},
      {"repo_root", "TEXT", true, "''", false},
      {"branch", "TEXT", true, "''", false},
      {"title", "TEXT", true, "''", false},
      {"models", "TEXT", true, "'[]'", false},
      {"message_count", "INTEGER", true, "0", false},
      {"tok_input", "INTEGER", true, "0", false},
      {"tok_output", "INTEGER", true, "0", false},
      {"tok_cache_creation", "INTEGER", true, "0", false},
      {"tok_cache_read", "INTEGER", true, "0", false},
      {"total_tokens", "INTEGER", true, "0", false},
      {"total_duration_ms", "INTEGER", true, "0", false},
      {"estimated_cost_usd", "REAL", true, "0", false},
      {"started_at", "INTEGER", true, "0", false},
      {"ended_at", "INTEGER", true, "0", false},
      {"subagent_count", "INTEGER", true, "0", false},
      {"status", "TEXT", true, "'historical'", false},
      {"file_path", "TEXT", true, "", false},
      {"file_mtime", "INTEGER", true, "0", false},
      {"file_size_bytes", "INTEGER", true, "0", false},
      {"created_at", "INTEGER", true, "0", false},
      {"updated_at", "INTEGER", true, "0", false},
  };
  // Columns come back in declaration order, so a moved column fails too.
  auto stmt = Db(*c).Prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('sessions')");
  ASSERT_TRUE(stmt);
  std::vector<Col> got;
  while (*stmt->Step()) {
    got.push_back(
        {stmt->Text(0), stmt->Text(1), stmt->Int(2) != 0, stmt->Text(3), stmt->Int(4) != 0});
  }
  // Checked first so that the indexed comparison below stays in range.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(got[i] == want[i]) << "column " << i << " " << want[i].name;
}

// Every field of a summary goes to its own column and comes back from it: the
// values are all different, so a column bound or read out of place shows.
TEST_F(ScanCacheTest, EveryStoredFieldReadsBackFromItsColumn) {
  scancache::Options o;
  o.busy_timeout_ms = 100;
  o.parse = [](const std::string& path) -> base::Result<scancache::Parsed> {
    scancache::Parsed p;
    model::SessionSummary& s = p.summary;
    s.id = fs::path(path).stem().string();
    s.repo_key = "key";
    s.repo_name = "name";
    s.repo_root = "/home/dev/app";
    s.branch = "main";
    s.title = "title";
    s.models = {"m1"};
    s.message_count = 11;
    // The token parts are 12 to 15, and the total is their sum, 54.
    s.tokens = {.input = 12, .output = 13, .cache_creation = 14, .cache_read = 15, .total = 54};
    s.total_tokens = 54;
    s.total_duration_ms = 16;
    s.estimated_cost_usd = 1.5;
    s.started_at = base::Time::FromUnix(1700000017, 0, 0);
    s.ended_at = base::Time::FromUnix(1700000018, 0, 0);
    s.subagent_count = 19;
    s.status = "status";
    s.file_path = path;
    s.file_size_bytes = 3;
    return p;
  };
  auto opened = Cache::Open(tmp.str() + "/data/cache.db", o);
  ASSERT_TRUE(opened);
  Cache& c = **opened;
  (void)c.Scan(projects);
  // The second scan finds every file unchanged, so each summary is built from its stored row.
  auto r = c.Scan(projects);  // read back from the rows
  ASSERT_EQ(r.sessions.size(), 3u);
  const model::SessionSummary& s = r.sessions[0];
  EXPECT_EQ(s.id, "s1");
  EXPECT_EQ(s.repo_key, "key");
  EXPECT_EQ(s.repo_name, "name");
  EXPECT_EQ(s.repo_root, "/home/dev/app");
  EXPECT_EQ(s.branch, "main");
  EXPECT_EQ(s.title, "title");
  EXPECT_EQ(s.models, (std::vector<std::string>{"m1"}));
  EXPECT_EQ(s.message_count, 11);
  EXPECT_EQ(s.tokens.input, 12);
  EXPECT_EQ(s.tokens.output, 13);
  EXPECT_EQ(s.tokens.cache_creation, 14);
  EXPECT_EQ(s.tokens.cache_read, 15);
  EXPECT_EQ(s.tokens.total, 54);
  EXPECT_EQ(s.total_tokens, 54);
  EXPECT_EQ(s.total_duration_ms, 16);
  EXPECT_EQ(s.estimated_cost_usd, 1.5);
  EXPECT_EQ(s.started_at.UnixSeconds(), 1700000017);
  EXPECT_EQ(s.ended_at.UnixSeconds(), 1700000018);
  EXPECT_EQ(s.subagent_count, 19);
  EXPECT_EQ(s.status, "status");
  EXPECT_EQ(s.file_path, a1);
  EXPECT_EQ(s.file_size_bytes, 3);  // the file's size as stamped ("one")
  // file_mtime is the file's own modification second from SetUp, not a value the parser gave.
  EXPECT_EQ(queryInt(c, "SELECT file_mtime FROM sessions WHERE id='s1'"), 1700000000);
}

// A stored row whose column does not hold its type is not trusted: the file
// is parsed again.
TEST_F(ScanCacheTest, ARowWithAMistypedColumnIsParsedAgain) {
  auto c = open();
  (void)c->Scan(projects);
  // Each update breaks one column of s1's row: text in an integer column, text in a real column, a
  // blob in the text column title. The re-parse each one causes rewrites the row, so the three are
  // checked one at a time.
  for (const char* update : {"UPDATE sessions SET message_count='x' WHERE id='s1'",
                             "UPDATE sessions SET estimated_cost_usd='x' WHERE id='s1'",
                             "UPDATE sessions SET title=x'6f6e65' WHERE id='s1'"}) {
    ASSERT_TRUE(Db(*c).Exec(update)) << update;
    parser.reset();
    auto r = c->Scan(projects);
    EXPECT_EQ(parser.count(), 1u) << update;
    EXPECT_EQ(r.sessions[0].title, "one") << update;
  }
}

TEST_F(ScanCacheTest, FailedWriteRollsBackButKeepsEverySummary) {
  auto c = open();
  (void)c->Scan(projects);
  // The trigger refuses any update of s2's row, so the scan's write fails partway through.
  ASSERT_TRUE(Db(*c).Exec(
      "CREATE TRIGGER no_s2 BEFORE UPDATE ON sessions WHEN NEW.id='s2' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  tmp.Write("projects/a/s1.jsonl", "first changed");
  tmp.Write("projects/a/s2.jsonl", "second changed");
  // b3 is removed, so a deletion is part of the failed write too.
  fs::remove(b3);
  auto r = c->Scan(projects);
  // The result still holds every summary the scan produced, both re-parsed files included; only
  // storing them failed.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s1", "a/s2"}));
  EXPECT_EQ(r.sessions[0].title, "first changed");
  // Nothing of the scan was stored: s1 keeps its old row, s3 its row.
  auto stmt = Db(*c).Prepare("SELECT title FROM sessions WHERE id='s1'");
  ASSERT_TRUE(stmt && *stmt->Step());
  EXPECT_EQ(stmt->Text(0), "one");
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions WHERE id='s3'"), 1);
}

// A first scan leaves the log's checkpoint to a later commit. Whether its
// writes are stored or refused, automatic checkpoints are on again after it,
// and another connection (the next run of the program, say, after this one
// ended without closing) finds a usable cache.
TEST_F(ScanCacheTest, FirstScanKeepsCheckpointsOnAndIsSeenByAnotherConnection) {
  struct Case {
    const char* name;
    bool refuse;  // the first scan's insert of s2 fails
  };
  // Each case starts from an empty data folder.
  for (const Case& tc : {Case{"stored", false}, Case{"refused", true}}) {
    SCOPED_TRACE(tc.name);
    fs::remove_all(tmp.str() + "/data");
    auto c = open();
    ASSERT_TRUE(c);
    // The temporary trigger refuses the insert of s2 on this connection only, so the second
    // connection below writes freely.
    if (tc.refuse) {
      // A temporary trigger belongs to this connection only.
      ASSERT_TRUE(Db(*c).Exec(
          "CREATE TEMP TRIGGER no_s2 BEFORE INSERT ON sessions WHEN NEW.id='s2' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    parser.reset();
    EXPECT_EQ(ids(c->Scan(projects)), (std::vector<std::string>{"a/s1", "a/s2", "b/s3"}));
    // Whether the write was stored or refused, automatic checkpoints are back at 1000 pages after
    // the first scan.
    EXPECT_EQ(queryInt(*c, "PRAGMA wal_autocheckpoint"), 1000);
    // With s2 refused, none of the three rows is stored.
    EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions"), tc.refuse ? 0 : 3);

    // A second connection to the same file, opened while the first is still open.
    auto other = open();
    ASSERT_TRUE(other);
    EXPECT_EQ(queryInt(*other, "SELECT COUNT(*) FROM session_facets"), tc.refuse ? 0 : 6);
    parser.reset();
    EXPECT_EQ(other->Scan(projects).sessions.size(), 3u);
    // When nothing was stored, the second connection parses all three files; otherwise it reads
    // them back.
    EXPECT_EQ(parser.count(), tc.refuse ? 3u : 0u);
    EXPECT_EQ(queryInt(*other, "SELECT COUNT(*) FROM session_facets"), 6);
    EXPECT_EQ(other->TopFacet("tool", 0).at(0).count, 7);  // 3 + 4 + 0 bytes
  }
}

// b/s1 has the same id as a/s1 and a later time. Both files are listed, but they share one
// sessions row, so four files give three rows.
TEST_F(ScanCacheTest, DuplicateIdsInTwoFoldersShareOneRow) {
  tmp.Write("projects/b/s1.jsonl", "other one");
  setMtime(tmp.str() + "/projects/b/s1.jsonl", 1700000005);
  auto c = open();
  auto r = c->Scan(projects);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a/s1", "a/s2", "b/s1", "b/s3"}));
  EXPECT_EQ(queryInt(*c, "SELECT COUNT(*) FROM sessions"), 3);
  parser.reset();
  // On the next scan the row matches only one of the two files, so exactly one of them is parsed
  // again.
  r = c->Scan(projects);
  EXPECT_EQ(r.sessions.size(), 4u);
  // The row holds the later file; the earlier one no longer matches it.
  EXPECT_EQ(parser.calls, (std::multiset<std::string>{"s1.jsonl"}));
}

// Many files on several threads, with parses that finish out of order: the
// results still come in listing order, with cached, changed, failing and
// vanished files mixed, and the stored rows match what was returned.
TEST_F(ScanCacheTest, ManyFilesOnSeveralThreadsKeepListingOrder) {
  // Creates 120 files, m000 to m119, in seven folders p0 to p6, each holding i % 5 bytes. With the
  // three fixture files that makes 123.
  for (int i = 0; i < 120; ++i) {
    std::string p =
        tmp.Write(fmt::format("projects/p{}/m{:03}.jsonl", i % 7, i), std::string(i % 5, 'x'));
    setMtime(p, 1700000000);
  }
  std::atomic<unsigned> tick{0};
  scancache::Options o;
  auto base_parse = parser.func();
  o.parse = [&](const std::string& path) {
    // Uneven parse times, so that later files are often ready first.
    if (tick++ % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    return base_parse(path);
  };
  // Four workers parse at once.
  o.workers = 4;
  auto opened = Cache::Open(tmp.str() + "/data/cache.db", o);
  ASSERT_TRUE(opened);
  Cache& c = **opened;

  // The expected order, as "folder/stem", taken straight from the listing.
  auto listed = [&] {
    std::vector<std::string> out;
    for (const std::string& p : scanner::ListSessionFiles(projects).paths) {
      out.push_back(fs::path(p).parent_path().filename().string() + "/" + fs::path(p).stem().string());
    }
    return out;
  };
  auto first = c.Scan(projects);
  EXPECT_EQ(ids(first), listed());
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM sessions"), 123);
  // Two facet rows for each of the 123 sessions.
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM session_facets"), 2 * 123);

  // Every fourth file changes, one of those stops parsing, one file vanishes.
  std::string broken;
  // Every fourth i from 0 to 116 gives 30 rewritten files. The first of them, p0/m000, is also
  // made to fail.
  for (int i = 0; i < 120; i += 4) {
    std::string p = tmp.str() + fmt::format("/projects/p{}/m{:03}.jsonl", i % 7, i);
    tmp.Write(fmt::format("projects/p{}/m{:03}.jsonl", i % 7, i), "changed");
    if (broken.empty()) broken = p;
  }
  parser.failing.insert(broken);
  // p1/m001 is i = 1 (1 % 7 = 1), a file that was not rewritten, and it is now removed.
  fs::remove(tmp.str() + "/projects/p1/m001.jsonl");
  parser.reset();
  auto second = c.Scan(projects);
  std::vector<std::string> expected = listed();
  std::erase(expected, "p0/m000");  // the broken one is skipped
  EXPECT_EQ(ids(second), expected);
  EXPECT_EQ(second.skipped, 1);
  // 30 parse calls: 29 rewritten files that parse and 1 that fails. The other 92 of the 122 listed
  // files come from their rows.
  EXPECT_EQ(parser.count(), 30u);
  for (const auto& s : second.sessions) {
    // Only the m files are checked, and m000 is absent from the result, so every id here that is a
    // multiple of 4 was rewritten and parsed.
    if (s.id.starts_with("m") && std::stoi(s.id.substr(1)) % 4 == 0) {
      EXPECT_EQ(s.title, "changed") << s.id;
    }
  }
  // 123 rows less the removed file.
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM sessions"), 122);
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM sessions WHERE title='changed'"), 29);
  // The broken file keeps its old row.
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM sessions WHERE id='m000' AND title=''"), 1);
  EXPECT_EQ(queryInt(c, "SELECT COUNT(*) FROM session_facets"), 2 * 122);
}

TEST_F(ScanCacheTest, TopFacetAndModelTokens) {
  auto c = open();
  (void)c->Scan(projects);
  // The added rows make Read 2 + 5 = 7 and Edit and Zed 7 each, all equal to Bash's 7, so the
  // order below is by name alone. s3 gets m2 with 10 tokens.
  ASSERT_TRUE(Db(*c).Exec(
      "INSERT INTO session_facets VALUES "
      "('s1','tool','Read',2),('s2','tool','Read',5),('s1','tool','Edit',7),"
      "('s1','tool','Zed',7),('s3','model_tok','m2',10)"));
  auto all = c->TopFacet("tool", 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].name, "Bash");  // 3 + 4 + 0 bytes
  EXPECT_EQ(all[0].count, 7);
  // Equal sums come by name.
  EXPECT_EQ(all[1].name, "Edit");
  EXPECT_EQ(all[2].name, "Read");
  EXPECT_EQ(all[3].name, "Zed");
  // A limit of 0 or below returns every name; a limit of 2 keeps the first two.
  EXPECT_EQ(c->TopFacet("tool", 2).size(), 2u);
  EXPECT_EQ(c->TopFacet("tool", -1).size(), 4u);
  EXPECT_TRUE(c->TopFacet("skill", 8).empty());
  // m1 has 10 in each of three sessions, 30 in all, and comes before m2 with 10.
  auto models = c->ModelTokens();
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "m1");
  EXPECT_EQ(models[0].tokens, 30);
  EXPECT_EQ(models[1].tokens, 10);
}

// Facet answers are kept between calls, but never outlive a change: a scan
// that re-parses a file, a write on this connection, a commit by another.
TEST_F(ScanCacheTest, KeptFacetAnswersFollowEveryChange) {
  auto c = open();
  (void)c->Scan(projects);
  auto bash = [&] { return c->TopFacet("tool", 1).at(0).count; };
  EXPECT_EQ(bash(), 7);  // 3 + 4 + 0 bytes
  EXPECT_EQ(bash(), 7);

  tmp.Write("projects/a/s1.jsonl", "one more");  // 8 bytes
  setMtime(a1, 1700000100);
  (void)c->Scan(projects);
  // s1 is now 8 bytes, so 8 + 4 + 0 = 12.
  EXPECT_EQ(bash(), 12);

  // A write on the cache's own connection, without a scan.
  ASSERT_TRUE(Db(*c).Exec("UPDATE session_facets SET count=count+1 WHERE kind='tool'"));
  EXPECT_EQ(bash(), 15);  // one more in each of three rows
  EXPECT_EQ(c->ModelTokens().at(0).tokens, 30);

  // A separate connection; its commits must also make the kept answers stale.
  auto other = scancache::sql::Database::Open(tmp.str() + "/data/cache.db");
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(other->Exec("UPDATE session_facets SET count=count+10 WHERE kind='tool'"));
  ASSERT_TRUE(other->Exec("DELETE FROM session_facets WHERE kind='model_tok'"));
  // Adding 10 to each of the three rows gives 15 + 30 = 45.
  EXPECT_EQ(bash(), 45);
  EXPECT_TRUE(c->ModelTokens().empty());
}

TEST_F(ScanCacheTest, UnopenableCacheIsAnError) {
  tmp.Write("file", "not a folder");
  // The path runs through a regular file, so no folder can be made for it.
  auto unwritable = Cache::Open(tmp.str() + "/file/sub/cache.db");
  EXPECT_FALSE(unwritable.has_value());
}

TEST_F(ScanCacheTest, ACorruptCacheIsMovedAsideAndBuiltAfresh) {
  const std::string path = tmp.str() + "/data/cache.db";
  // A real cache with every page after the first overwritten: it opens, and
  // only reading its tables would find the damage.
  {
    auto c = open();
    (void)c->Scan(projects);
  }
  std::string damaged = testsupport::ReadFile(path);
  ASSERT_GT(damaged.size(), 16384u);
  // Every byte from offset 16384 on becomes 'x'.
  std::fill(damaged.begin() + 16384, damaged.end(), 'x');

  struct {
    const char* name;
    std::string content;
    std::string log;  // a log file beside it, if any
  } cases[] = {
      {"not a database", std::string(4096, 'x'), ""},
      {"damaged pages", damaged, ""},
      {"not a database, with a stale log", std::string(4096, 'x'), std::string(8192, 'w')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its file into an empty data folder and opens it.
    fs::remove_all(tmp.str() + "/data");
    tmp.Write("data/cache.db", c.content);
    if (!c.log.empty()) tmp.Write("data/cache.db-wal", c.log);
    parser.reset();

    auto cache = open();
    ASSERT_TRUE(cache);
    const Cache::MovedFile& moved = cache->MovedAside();
    // The damaged file is renamed beside the cache path with a ".corrupt-" suffix. Its content is
    // kept unchanged, and a reason is given.
    EXPECT_EQ(moved.path.rfind(path + ".corrupt-", 0), 0u) << moved.path;
    EXPECT_FALSE(moved.reason.empty());
    EXPECT_EQ(testsupport::ReadFile(moved.path), c.content);
    // A stale log is not replayed into the fresh file.
    if (!c.log.empty()) {
      // The stale log's bytes must not survive as the new cache's log.
      EXPECT_NE(testsupport::ReadFile(path + "-wal"), c.log);
    }
    // The fresh cache takes the whole scan.
    EXPECT_EQ(cache->Scan(projects).sessions.size(), 3u);
    EXPECT_EQ(parser.count(), 3u);
    EXPECT_EQ(queryInt(*cache, "SELECT COUNT(*) FROM sessions"), 3);
    cache.reset();
    auto again = open();
    ASSERT_TRUE(again);
    // A healthy cache reopened moves nothing aside, so the path is empty.
    EXPECT_EQ(again->MovedAside().path, "");
  }
}

TEST_F(ScanCacheTest, AStoppedScanStoresNothingOfItself) {
  std::stop_source stop;
  scancache::Options o;
  // With one worker the files are parsed one after another, so the stop comes before the last of
  // them.
  o.workers = 1;
  o.busy_timeout_ms = 100;
  // The stop comes while the first file is parsed.
  o.parse = [&stop, inner = parser.func()](const std::string& path) {
    auto r = inner(path);
    stop.request_stop();
    return r;
  };
  auto c = Cache::Open(tmp.str() + "/data/cache.db", o);
  ASSERT_TRUE(c);
  auto r = (*c)->Scan(projects, stop.get_token());
  // The stopped scan returns what it had, and none of it is stored, neither rows nor facets.
  EXPECT_LT(r.sessions.size(), 3u);
  EXPECT_EQ(queryInt(**c, "SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(queryInt(**c, "SELECT COUNT(*) FROM session_facets"), 0);
  // The next scan does the whole work.
  EXPECT_EQ((*c)->Scan(projects).sessions.size(), 3u);
  EXPECT_EQ(queryInt(**c, "SELECT COUNT(*) FROM sessions"), 3);
}

TEST_F(ScanCacheTest, ACacheFromANewerSchemaIsLeftAlone) {
  const std::string path = tmp.str() + "/data/cache.db";
  {
    auto c = open();
    (void)c->Scan(projects);
    // A schema mark above this build's makes the cache one written by a newer build.
    ASSERT_TRUE(SetMeta(*c, "schema_version", "99"));
  }
  const std::string before = testsupport::ReadFile(path);
  scancache::Options o;
  o.parse = parser.func();
  auto c = Cache::Open(path, o);
  // Opening refuses the cache with an error that names it newer. The file is left byte for byte as
  // it was, with no corrupt copy beside it.
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().message().find("newer"), std::string::npos) << c.error().message();
  EXPECT_EQ(testsupport::ReadFile(path), before);
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.str() + "/data")) {
    EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
    files++;
  }
  // cache.db is the only file left in the data folder.
  EXPECT_EQ(files, 1);
}

TEST_F(ScanCacheTest, LockedDatabaseFallsBackToTheFullScan) {
  auto c = open();
  (void)c->Scan(projects);
  auto other = scancache::sql::Database::Open(tmp.str() + "/data/cache.db");
  ASSERT_TRUE(other);
  // BEGIN IMMEDIATE takes the write lock on the other connection and holds it until the ROLLBACK
  // below.
  ASSERT_TRUE(other->Exec("BEGIN IMMEDIATE"));
  parser.reset();
  // The cache cannot get its lock within its 100 ms busy timeout, yet the scan still returns all
  // three sessions.
  auto r = c->Scan(projects);
  EXPECT_EQ(r.sessions.size(), 3u);
  EXPECT_EQ(parser.count(), 0u);  // the full scan does not go through the cache
  (void)other->Exec("ROLLBACK");
}

TEST_F(ScanCacheTest, ClosedCacheStillScans) {
  auto c = open();
  ASSERT_TRUE(c->Close());
  // After Close, Scan still lists and returns every session, and facet queries return empty.
  EXPECT_EQ(c->Scan(projects).sessions.size(), 3u);
  EXPECT_TRUE(c->ModelTokens().empty());
}

TEST(ScanCacheUnixTest, ZeroTimeIsZeroSeconds) {
  // The zero time maps to 0 in both directions. A real time keeps its seconds and loses its
  // nanoseconds and offset.
  EXPECT_EQ(scancache::toUnix(base::Time()), 0);
  EXPECT_TRUE(scancache::fromUnix(0).IsZero());
  EXPECT_EQ(scancache::toUnix(base::Time::FromUnix(1700000000, 999, 7200)), 1700000000);
}

}  // namespace

namespace {

// One read of each file gives what the two separate passes give.
TEST(ParseFileTest, SharedReadMatchesSeparatePasses) {
  const std::string root = testsupport::SourceDir() + "/tests/fixtures/real-projects";
  scanner::FileList files = scanner::ListSessionFiles(root);
  // The fixture folder holds four transcripts.
  ASSERT_EQ(files.paths.size(), 4u);
  for (const std::string& path : files.paths) {
    auto parsed = scancache::ParseFile(path);
    ASSERT_TRUE(parsed.has_value()) << path;
    auto summary = scanner::ScanFile(path);
    ASSERT_TRUE(summary.has_value()) << path;
    // The summaries are compared as JSON, so every field counts.
    EXPECT_EQ(model::ToJSON(parsed->summary), model::ToJSON(*summary)) << path;
    EXPECT_EQ(parsed->items, facet::Extract(path)) << path;
    // Each fixture must give facets, so the comparison above is never between two empty lists.
    EXPECT_FALSE(parsed->items.empty()) << path;
  }
}

// The tokens by model that the facets count add up to the session's total,
// also when a sub-agent repeats a request key of the main transcript (the
// summary counts it in both, and so do the facets).
TEST(ParseFileTest, ModelTokensAddUpToTheSessionTotal) {
  testsupport::TempDir dir;
  // Every usage record totals 10 + 20 + 30 + 40 = 100 tokens.
  const std::string usage =
      R"("usage":{"input_tokens":10,"output_tokens":20,"cache_creation_input_tokens":30,"cache_read_input_tokens":40})";
  // Keyed as in facet_oracle.h, the second r1 line adds 0 on top of the first. The u2 line has
  // neither message id nor request id and counts alone, so the main transcript gives 200.
  const std::string main = dir.Write(
      "proj/s1.jsonl",
      R"({"type":"assistant","requestId":"r1","message":{"model":"m-a",)" + usage + R"(,"content":[]}})" "\n"
      R"({"type":"assistant","requestId":"r1","message":{"model":"m-a",)" + usage + R"(,"content":[]}})" "\n"
      R"({"type":"assistant","uuid":"u2","message":{"model":"m-b",)" + usage + R"(,"content":[]}})" "\n");
  // The sub-agent keeps its own keys: r1 again gives 100, and r9 gives 100 + 0, so 400 in all.
  dir.Write("proj/s1/subagents/agent-x.jsonl",
            R"({"type":"assistant","requestId":"r1","message":{"model":"m-a",)" + usage + R"(,"content":[]}})" "\n"
            R"({"type":"assistant","requestId":"r9","message":{"model":"m-b",)" + usage + R"(,"content":[]}})" "\n"
            R"({"type":"assistant","requestId":"r9","message":{"model":"m-b",)" + usage + R"(,"content":[]}})" "\n");
  auto parsed = scancache::ParseFile(main);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->items, facet::Extract(main));
  std::int64_t sum = 0;
  for (const facet::Item& it : parsed->items) {
    if (it.kind == facet::kModelTok) sum += it.count;
  }
  EXPECT_EQ(parsed->summary.total_tokens, 4 * 100);
  EXPECT_EQ(sum, parsed->summary.total_tokens);
}

// Runs a trivial script with its output discarded; exit status 0 means python3 is usable.
bool HavePython() { return std::system("python3 -c 'import sys' >/dev/null 2>&1") == 0; }

// A generated projects folder with every hostile kind. The generator damages
// no assistant record, so an independent reading of the raw lines
// (facet_oracle.h) must find the same facets too.
TEST(ParseFileTest, SharedReadMatchesSeparatePassesOnAGeneratedCorpus) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  testsupport::TempDir dir;
  const std::string gen = testsupport::SourceDir() + "/tests/fixtures/gen.py";
  const std::string log = dir.str() + "/gen.log";
  const std::string cmd = "python3 '" + gen + "' --out '" + dir.str() +
                          "/projects' --sessions 40 --seed scancache >'" + log + "' 2>&1";
  // On failure, the command is printed together with the generator's log.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << testsupport::ReadFile(log);

  scanner::FileList files = scanner::ListSessionFiles(dir.str() + "/projects");
  ASSERT_GE(files.paths.size(), 40u);
  std::map<std::string, std::int64_t> per_kind;
  for (const std::string& path : files.paths) {
    SCOPED_TRACE(path);
    auto parsed = scancache::ParseFile(path);
    ASSERT_TRUE(parsed.has_value());
    auto summary = scanner::ScanFile(path);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(model::ToJSON(parsed->summary), model::ToJSON(*summary));
    EXPECT_EQ(parsed->items, facet::Extract(path));
    // The oracle reads the raw lines with simdjson's DOM parser, so this agreement is checked
    // against a reading that does not go through ParseFile.
    EXPECT_EQ(parsed->items, scancache_test::OracleFacets(path));
    for (const facet::Item& it : parsed->items) per_kind[it.kind] += it.count;
  }
  // Every kind of facet occurs, so the comparisons above covered each.
  for (std::string_view kind : {facet::kTool, facet::kCommand, facet::kFile, facet::kSkill,
                                facet::kModelTok}) {
    // A kind that never occurred would only have been compared as absent on both sides.
    EXPECT_GT(per_kind[std::string(kind)], 0) << kind;
  }
}

}  // namespace
