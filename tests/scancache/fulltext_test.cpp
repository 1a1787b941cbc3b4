// The message index: which texts a transcript gives (numbered as the session
// detail numbers turns), how a scan keeps the index in step with the files,
// and how queries are read as plain text.
#include "scancache/fulltext.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "detail/detail.h"
#include "scancache/fulltext.h"
#include "scancache/internal.h"
#include "scancache/scancache.h"
#include "scancache/sqlite.h"
#include "scancache/turn_texts.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using scancache::fulltext::Role;
using scancache::fulltext::TurnText;

// Builds one user record as a transcript line. content_json is spliced in raw, so it may be a JSON
// string or a block array. extra goes right after the type field and must start with a comma, as
// in R"(,"isMeta":true)". The trailing newline lets calls be concatenated into a whole transcript.
std::string user(const std::string& content_json, const std::string& extra = "") {
  return R"({"type":"user")" + extra + R"(,"message":{"role":"user","content":)" + content_json +
         "}}\n";
}
// Builds one assistant record with the fixed model "m". blocks_json must be a JSON array of
// content blocks and is also spliced in raw.
std::string assistant(const std::string& blocks_json) {
  return R"({"type":"assistant","message":{"model":"m","content":)" + blocks_json + "}}\n";
}

// The texts of a transcript as the indexer reads them.
std::vector<TurnText> textsOf(const std::string& content) {
  // Each call writes to its own fresh temporary folder, so the cases cannot see one another's
  // files.
  testsupport::TempDir tmp;
  auto texts = scancache::fulltext::ReadTexts(tmp.Write("p/s.jsonl", content));
  EXPECT_TRUE(texts.has_value());
  // When the read fails, the failure is recorded and an empty list is returned, so the caller's
  // comparison still runs and shows what was expected.
  return texts ? *texts : std::vector<TurnText>{};
}

// Each case lists the whole expected output in order: per turn the user text, then the assistant's
// text blocks joined by a blank line, then the tool inputs joined by a newline. In the first case
// the Bash command and the Read path are kept but the Grep pattern is not, and the system reminder
// is cut out of the typed text. Turn 0 holds the texts of a transcript with no user message. \x02
// and \x03 are the marks the search puts around a match, so a transcript's own marks are removed.
TEST(TurnTextsTest, WhatEachTurnSaid) {
  struct {
    const char* what;
    std::string content;
    std::vector<TurnText> want;
  } cases[] = {
      {"typed text, answer, tool calls; thinking and tool output left out",
       user(R"("Fix the <system-reminder>x</system-reminder>parser")") +
           assistant(R"([{"type":"thinking","thinking":"secret plan"}])") +
           assistant(R"([{"type":"text","text":"Looking."}])") +
           assistant(R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"make test"}},)"
                     R"({"type":"tool_use","id":"t2","name":"Read","input":{"file_path":"/w/a.cpp"}},)"
                     R"({"type":"tool_use","id":"t3","name":"Grep","input":{"pattern":"x"}}])") +
           user(R"([{"type":"tool_result","tool_use_id":"t1","content":"all tests passed"}])") +
           assistant(R"([{"type":"text","text":"Done."}])"),
       {{1, Role::kUser, "Fix the parser"},
        {1, Role::kAssistant, "Looking.\n\nDone."},
        {1, Role::kTool, "make test\n/w/a.cpp"}}},
      {"text before the first message counts toward turn 1; no message: turn 0",
       assistant(R"([{"type":"text","text":"early"}])") + user(R"("first")"),
       {{1, Role::kUser, "first"}, {1, Role::kAssistant, "early"}}},
      {"only an answer", assistant(R"([{"type":"text","text":"alone"}])"),
       {{0, Role::kAssistant, "alone"}}},
      {"meta records, skill bodies, teammate messages and stopped notices open no turn",
       user(R"("meta text")", R"(,"isMeta":true)") +
           user(R"("Base directory for this skill: /s")") +
           user(R"("<teammate-message from=\"a\">hi</teammate-message>")") +
           user(R"("<task-notification><status>stopped</status></task-notification>")") +
           user(R"("real")"),
       {{1, Role::kUser, "real"}}},
      {"a task notification is no turn and not indexed",
       user(R"("one")") + user(R"("<task-notification><status>completed</status></task-notification>")") +
           user(R"("two")"),
       {{1, Role::kUser, "one"}, {2, Role::kUser, "two"}}},
      {"slash commands and text blocks",
       user(R"("<command-name>/review</command-name><command-args>42</command-args>")") +
           user(R"([{"type":"text","text":"see"},{"type":"image"},{"type":"text","text":"this"}])"),
       {{1, Role::kUser, "/review 42"}, {2, Role::kUser, "see\nthis"}}},
      {"shell output joins its command; after an answer it opens a turn",
       user(R"("<bash-input>ls</bash-input>")") + user(R"("<bash-stdout>a.txt</bash-stdout>")") +
           assistant(R"([{"type":"text","text":"ok"}])") +
           user(R"("<bash-stdout>late</bash-stdout>")"),
       {{1, Role::kUser, "<bash-input>ls</bash-input>\n<bash-stdout>a.txt</bash-stdout>"},
        {1, Role::kAssistant, "ok"},
        {2, Role::kUser, "<bash-stdout>late</bash-stdout>"}}},
      {"snippet marks in a transcript are dropped",
       user("\"a\\u0002b\\u0003c\"") + assistant(R"([{"type":"text","text":"x\u0002y"}])"),
       {{1, Role::kUser, "abc"}, {1, Role::kAssistant, "xy"}}},
  };
  // The vectors are compared in full, so an extra, missing or reordered text fails the case, and
  // c.what names it.
  for (const auto& c : cases) EXPECT_EQ(textsOf(c.content), c.want) << c.what;
}

// The turns of the index are the turns of the session detail: every text of
// the person sits in the turn whose user group shows it.
void expectTurnsAsDetail(const std::string& path) {
  // Names the transcript in every failure below, since this check runs once per file.
  SCOPED_TRACE(path);
  auto texts = scancache::fulltext::ReadTexts(path);
  ASSERT_TRUE(texts.has_value());
  auto groups = detail::BuildGroups(path);
  ASSERT_TRUE(groups.has_value());
  // Maps each turn index to the text of the first event of its user group. A later group with the
  // same turn index overwrites an earlier one.
  std::map<std::int64_t, std::string> shown;
  for (const auto& g : *groups) {
    if (g.kind == "user" && !g.events.empty()) shown[g.turn_index] = g.events.front().text;
  }
  std::map<std::int64_t, std::string> indexed;
  for (const TurnText& t : *texts) {
    // Only the person's texts are compared, because assistant and tool texts have no counterpart
    // in the user groups.
    if (t.role == Role::kUser) indexed[t.turn] = t.text;
  }
  // The index drops \x02 and \x03, as the snippet-marks case above shows, so they are erased from
  // the detail's texts before comparing. The comma runs both erasures in one statement.
  for (auto& [turn, text] : shown) std::erase(text, '\x02'), std::erase(text, '\x03');
  // Equal maps mean both sides have the same turns, none missing or extra, with the same text in
  // each.
  EXPECT_EQ(indexed, shown);
}

TEST(TurnTextsTest, TurnsAgreeWithTheSessionDetail) {
  std::vector<std::string> files;
  // The checked-in fixtures are read recursively. Files under a subagents folder are left out, so
  // only main transcripts are compared with the session detail.
  for (const auto& e : fs::recursive_directory_iterator(testsupport::SourceDir() +
                                                        "/tests/fixtures/real-projects")) {
    if (e.path().extension() == ".jsonl" && e.path().string().find("/subagents/") == std::string::npos)
      files.push_back(e.path().string());
  }
  testsupport::TempDir dir;
  // Without python3 the test still runs on the fixtures alone. With python3, 40 generated sessions
  // are added.
  if (std::system("python3 --version >/dev/null 2>&1") == 0) {
    std::string cmd = "python3 " + testsupport::SourceDir() + "/tests/fixtures/gen.py --out " +
                      dir.str() + "/p --sessions 40 --seed fulltext-turns --long-line-mb 1 --quiet";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // The generator writes one folder per project under p. Only the .jsonl files directly inside
    // each project folder are taken, so nested transcripts stay out.
    for (const auto& project : fs::directory_iterator(dir.path() / "p")) {
      if (!project.is_directory()) continue;
      for (const auto& f : fs::directory_iterator(project.path())) {
        if (f.path().extension() == ".jsonl") files.push_back(f.path().string());
      }
    }
  }
  // Guards against a missing or moved fixture folder, which would otherwise let the loop below
  // pass having checked nothing.
  ASSERT_GE(files.size(), 4u);
  for (const std::string& f : files) expectTurnsAsDetail(f);
}

// Every blank-separated term, ideographic space included, becomes one quoted string with its inner
// quotes doubled, so OR, NEAR, *, ^, - and column prefixes are never read as query syntax. In this
// table the prefix star appears only when the term's last token has three or more characters.
// "fix." ends in "fix" and gets the star; "go." ends in "go" and "x.y" ends in "y", and neither
// gets it. A blank query gives an empty expression.
TEST(MatchExpressionTest, TermsAreQuotedNeverSyntax) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {" \t\u3000 ", ""},
      {"parser", R"("parser"*)"},
      {"fix  parser", R"("fix"* "parser"*)"},
      {"a", R"("a")"},          // one letter: no prefix
      {"go.", R"("go.")"},      // the last token, "go", is a word of its own
      {"fix.", R"("fix."*)"},   // the last token is "fix"
      {"x.y", R"("x.y")"},      // the last token is "y"
      {"会话", R"("会话")"},     // single-character tokens are whole
      {"say \"hi\"", R"("say"* """hi""")"},
      {"a*", R"("a*")"},
      {"NEAR(a b)", R"q("NEAR(a" "b)")q"},
      {"x OR y", R"("x" "OR" "y")"},
      {"(((", R"("(((")"},
      {"-foo ^bar col:x", R"("-foo"* "^bar"* "col:x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(scancache::fulltext::MatchExpression(c.in), c.want) << c.in;
}

// Two sessions are scanned and indexed in SetUp: s1 in -w-alpha on branch main with two turns, and
// s2 in -w-beta with no branch and one turn. Every test starts from this indexed state.
class FullTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    projects = tmp.Mkdir("projects");
    // Turn 1 of s1 has a question and an answer. Turn 2 has a run of Chinese characters with no
    // spaces, plus a Bash call whose command is indexed as tool text.
    s1 = tmp.Write("projects/-w-alpha/s1.jsonl",
                   user(R"("Why does the zebrafish test fail?")", R"(,"cwd":"/w/alpha","gitBranch":"main","timestamp":"2026-12-01T10:00:00Z")") +
                       assistant(R"([{"type":"text","text":"The fixture is stale."}])") +
                       user(R"("请检查缓存会话的记录")", R"(,"timestamp":"2026-12-01T10:01:00Z")") +
                       assistant(R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"rm -rf build/cache"}}])"));
    // s2's question is full of query syntax (quotes, parentheses, NEAR, OR and a star), so the
    // syntax test can search for these as plain words.
    s2 = tmp.Write("projects/-w-beta/s2.jsonl",
                   user(R"("Plan the release (v2) with \"quotes\" and NEAR OR stars*")", R"(,"cwd":"/w/beta","timestamp":"2026-12-02T10:00:00Z")") +
                       assistant(R"([{"type":"text","text":"zebrafish is not involved"}])"));
    open();
    scan();
  }

  // The cache file sits under data/ in the temporary folder, so a later open() finds the same
  // database. If the ASSERT fails, only this helper is left, and cache is not assigned.
  void open(scancache::Options o = {}) {
    auto c = scancache::Cache::Open(tmp.str() + "/data/cache.db", std::move(o));
    ASSERT_TRUE(c.has_value()) << c.error().message();
    cache = std::move(*c);
  }

  // A scan, then the indexing of what it queued.
  void scan() {
    (void)cache->Scan(projects);
    auto st = RunIndexer(*cache);
    ASSERT_TRUE(st) << st.error().message();
  }

  // True while the queue holds work. A failed query is recorded and read as false.
  bool indexing() {
    auto busy = cache->Indexing();
    EXPECT_TRUE(busy.has_value());
    return busy && *busy;
  }

  std::vector<model::ContentHit> search(const std::string& q, const std::string& repo = "",
                                        const std::string& branch = "", int limit = 20) {
    // The query is built positionally as text, limit, repo, branch. An empty repo or branch means
    // no filter, which FiltersAndLimit relies on.
    scancache::fulltext::Query query{q, limit, repo, branch};
    auto hits = cache->SearchContent(query);
    EXPECT_TRUE(hits.has_value()) << q << ": " << (hits ? "" : hits.error().message());
    return hits ? *hits : std::vector<model::ContentHit>{};
  }

  // "id@turn/role" per hit.
  std::vector<std::string> where(const std::string& q, const std::string& repo = "",
                                 const std::string& branch = "") {
    std::vector<std::string> out;
    for (const auto& h : search(q, repo, branch)) {
      // For example "s1@2/tool" for the Bash command in turn 2 of s1.
      out.push_back(h.id + "@" + std::to_string(h.turn_index) + "/" + h.role);
    }
    return out;
  }

  // Runs the SQL on the cache's own connection and returns the first column of the first row. It
  // returns -1 when the statement cannot be prepared or yields no row.
  std::int64_t count(const std::string& sql) {
    auto stmt = Db(*cache).Prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << sql;
    if (!stmt) return -1;
    auto row = stmt->Step();
    return row && *row ? stmt->Int(0) : -1;
  }

  testsupport::TempDir tmp;
  std::string projects, s1, s2;
  std::unique_ptr<scancache::Cache> cache;
};

TEST_F(FullTextTest, AWordFindsItsSessionAndTurn) {
  auto hits = search("stale");
  ASSERT_EQ(hits.size(), 1u);
  // The single hit is checked whole: the title from the first question, repo name "alpha", the
  // branch, turn and role, and a snippet with the match wrapped in \x02 and \x03.
  EXPECT_EQ(hits[0], (model::ContentHit{"s1", "Why does the zebrafish test fail?", "alpha", "main", 1,
                                        "assistant", "The fixture is \x02stale\x03."}));
  // Terms match regardless of case, and all of them must match, so one absent word empties the
  // result. Chinese text matches as adjacent characters anywhere in the run: "缓存" and "存会" are
  // neighbours in s1's question, while "缓会" are not.
  struct {
    const char* q;
    std::vector<std::string> want;
  } cases[] = {
      {"ZEBRAFISH test", {"s1@1/user"}},
      {"zebra", {"s2@1/assistant", "s1@1/user"}},  // a prefix; the shorter text ranks first
      {"build/cache", {"s1@2/tool"}},
      {"缓存", {"s1@2/user"}},  // two characters inside a longer run
      {"会话的记", {"s1@2/user"}},
      {"存会 检查", {"s1@2/user"}},
      {"缓会", {}},
      {"zebrafish nowhere", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(where(c.q), c.want) << c.q;
}

// Each query is read as plain words. "zebrafish OR nothing" also needs "nothing", so it finds no
// session. "-quotes" finds the word rather than excluding it. "NEAR(release" asks for "near" and
// "release" side by side, which s2 does not contain. A query made only of punctuation or only of a
// mark finds nothing.
TEST_F(FullTextTest, QuerySyntaxIsSearchedAsPlainText) {
  struct {
    const char* q;
    std::vector<std::string> want;
  } cases[] = {
      {"\"quotes\"", {"s2@1/user"}},
      {"\"quotes", {"s2@1/user"}},
      {"stars*", {"s2@1/user"}},
      {"NEAR", {"s2@1/user"}},
      {"OR(stars", {"s2@1/user"}},  // "or" then "stars", as written
      {"NEAR(release", {}},
      {"zebrafish OR nothing", {}},
      {"(v2", {"s2@1/user"}},
      {"v2)", {"s2@1/user"}},
      {"((( )))", {}},
      {"release -quotes", {"s2@1/user"}},
      {"\"\"", {}},
      {"*", {}},
      {"^plan", {"s2@1/user"}},
      {"text:plan", {}},
      {"\x02", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(where(c.q), c.want) << c.q;
}

TEST_F(FullTextTest, FiltersAndLimit) {
  // The repo filter takes the repo key, here the folder name -w-alpha, not the repo name alpha.
  EXPECT_EQ(where("zebrafish", "-w-alpha"), (std::vector<std::string>{"s1@1/user"}));
  EXPECT_EQ(where("zebrafish", "", "main"), (std::vector<std::string>{"s1@1/user"}));
  // "(no branch)" selects sessions without a branch, so only s2's answer matches.
  EXPECT_EQ(where("zebrafish", "", "(no branch)"), (std::vector<std::string>{"s2@1/assistant"}));
  EXPECT_EQ(where("zebrafish", "-w-gamma"), (std::vector<std::string>{}));
  // Both sessions match zebrafish, and a limit of 1 keeps a single hit.
  EXPECT_EQ(search("zebrafish", "", "", 1).size(), 1u);
}

TEST_F(FullTextTest, ScansKeepTheIndexInStepWithTheFiles) {
  // Shifting a fulltext rowid right by 20 bits gives its document number from fulltext_docs, so
  // this picks s2's first text row. Finding the same number after the next scan shows that s2's
  // rows were left in place, not written again.
  const std::int64_t s2_first = count("SELECT MIN(rowid) FROM fulltext WHERE rowid >> 20 = "
                                      "(SELECT doc FROM fulltext_docs WHERE session_id='s2')");
  // Rewritten without the word: gone at the next scan; the new words are found.
  tmp.Write("projects/-w-alpha/s1.jsonl", user(R"("Why does the salmon test fail?")"));
  ::utimensat(AT_FDCWD, s1.c_str(), nullptr, 0);
  // The rewritten file has a new size and a new time, so the scan re-parses and re-queues s1, and
  // scan() then indexes it.
  scan();
  EXPECT_EQ(where("stale"), (std::vector<std::string>{}));
  EXPECT_EQ(where("zebrafish"), (std::vector<std::string>{"s2@1/assistant"}));
  EXPECT_EQ(where("salmon"), (std::vector<std::string>{"s1@1/user"}));
  // The untouched session kept its rows.
  EXPECT_EQ(count("SELECT MIN(rowid) FROM fulltext WHERE rowid >> 20 = "
                  "(SELECT doc FROM fulltext_docs WHERE session_id='s2')"),
            s2_first);
  // A deleted transcript takes its rows along.
  fs::remove(s2);
  scan();
  EXPECT_EQ(where("zebrafish"), (std::vector<std::string>{}));
  // s1 is now a single user text, so there is one document row and one text row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext_docs"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext"), 1);
  // A session that no longer says anything keeps no document row.
  tmp.Write("projects/-w-alpha/s1.jsonl", R"({"type":"summary","summary":"x"})" "\n");
  // A transcript holding only a summary record gives no texts, and its document row is removed
  // along with them.
  scan();
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext_docs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext"), 0);
}

TEST_F(FullTextTest, OldSchemaIsRebuiltWithTheIndex) {
  // Marking the cache as schema 3 and dropping the index tables makes it an older cache without
  // those tables. Reopening must recreate them, or the search after the scan would fail.
  ASSERT_TRUE(SetMeta(*cache, "schema_version", "3"));
  ASSERT_TRUE(Db(*cache).Exec("DROP TABLE fulltext; DROP TABLE fulltext_docs"));
  ASSERT_TRUE(cache->Close());
  cache.reset();
  open();
  // The reopen empties the sessions table, so the next scan parses and indexes every session
  // afresh.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  scan();
  EXPECT_EQ(where("stale"), (std::vector<std::string>{"s1@1/assistant"}));
}

// A scan only queues what it parsed; the indexer writes the texts later and
// empties the queue. What is queued when the program ends is indexed after
// the next start.
TEST_F(FullTextTest, ScansQueueSessionsForTheIndexer) {
  // SetUp already indexed everything, so the queue starts empty.
  EXPECT_FALSE(indexing());
  tmp.Write("projects/-w-alpha/s1.jsonl", user(R"("Why does the salmon test fail?")"));
  ::utimensat(AT_FDCWD, s1.c_str(), nullptr, 0);
  (void)cache->Scan(projects);
  // s2 is unchanged, so only s1 is queued.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext_pending"), 1) << "only the changed session";
  EXPECT_TRUE(indexing());
  // Until the indexer runs, searches still see s1's old texts and none of its new ones.
  EXPECT_EQ(where("salmon"), (std::vector<std::string>{}));
  EXPECT_EQ(where("stale"), (std::vector<std::string>{"s1@1/assistant"})) << "the old texts meanwhile";
  // A crash before the indexer ran: the queue survives and is worked off.
  cache.reset();
  // Dropping the cache without Close is the crash. The queue row lives in the database file, so it
  // is still there after open().
  open();
  (void)cache->Scan(projects);
  // The file now matches its stored row, so this scan queues nothing new. indexing() is true only
  // because of the leftover entry.
  EXPECT_TRUE(indexing());
  ASSERT_TRUE(RunIndexer(*cache));
  EXPECT_FALSE(indexing());
  EXPECT_EQ(count("SELECT COUNT(*) FROM fulltext_pending"), 0);
  EXPECT_EQ(where("salmon"), (std::vector<std::string>{"s1@1/user"}));
  EXPECT_EQ(where("stale"), (std::vector<std::string>{}));
  // A deleted transcript leaves the queue along with its rows.
  tmp.Write("projects/-w-beta/s2.jsonl", user(R"("Plan the move")"));
  ::utimensat(AT_FDCWD, s2.c_str(), nullptr, 0);
  (void)cache->Scan(projects);
  // s2 was changed and queued, then deleted before any indexing. The next scan removes its queue
  // entry together with its rows, so nothing is left pending.
  fs::remove(s2);
  (void)cache->Scan(projects);
  EXPECT_FALSE(indexing());
  EXPECT_EQ(where("zebrafish"), (std::vector<std::string>{}));
  // The background thread does the same work once started.
  tmp.Write("projects/-w-beta/s2.jsonl", user(R"("Plan the trout release")"));
  // From here on a background thread works the queue. The scan below queues the rewritten s2 for
  // it.
  cache->StartIndexer();
  (void)cache->Scan(projects);
  ASSERT_TRUE(RunIndexer(*cache));  // waits for a batch the thread runs
  EXPECT_EQ(where("trout"), (std::vector<std::string>{"s2@1/user"}));
}

// A transcript that changes (and is scanned) while the indexer reads it is
// read again: the older texts never take it off the queue.
TEST_F(FullTextTest, ASessionChangedWhileIndexedIsIndexedAgain) {
  // The cache from SetUp is dropped first, so the one opened with the hook is the only one.
  cache.reset();
  std::vector<std::string> reads;
  scancache::Options o;
  // On its first call, the hook reads s1 and then rewrites and rescans it. The texts it returns
  // are therefore already out of date when the indexer stores them.
  o.read_texts = [&](const std::string& path) {
    auto texts = scancache::fulltext::ReadTexts(path);
    reads.push_back(fs::path(path).stem().string());
    if (reads.size() == 1) {
      tmp.Write("projects/-w-alpha/s1.jsonl", user(R"("Why does the herring test fail?")"));
      ::utimensat(AT_FDCWD, s1.c_str(), nullptr, 0);
      (void)cache->Scan(projects);
    }
    // Returns the salmon texts read before the rewrite.
    return texts;
  };
  open(o);
  tmp.Write("projects/-w-alpha/s1.jsonl", user(R"("Why does the salmon test fail?")"));
  ::utimensat(AT_FDCWD, s1.c_str(), nullptr, 0);
  (void)cache->Scan(projects);
  ASSERT_TRUE(RunIndexer(*cache));
  // s1 is read twice: the rescan inside the hook queued it again, and storing the older texts did
  // not clear that entry.
  EXPECT_EQ(reads, (std::vector<std::string>{"s1", "s1"}));
  EXPECT_FALSE(indexing());
  EXPECT_EQ(where("herring"), (std::vector<std::string>{"s1@1/user"}));
  EXPECT_EQ(where("salmon"), (std::vector<std::string>{}));
}

TEST_F(FullTextTest, ClosedCacheAnswersUnavailable) {
  // After Close, every index call reports failure: the search with kUnavailable, Indexing with no
  // value, and RunIndexer with an error.
  ASSERT_TRUE(cache->Close());
  auto hits = cache->SearchContent({"stale", 20, "", ""});
  ASSERT_FALSE(hits.has_value());
  EXPECT_EQ(hits.error().code(), base::Error::Code::kUnavailable);
  EXPECT_FALSE(cache->Indexing().has_value());
  EXPECT_FALSE(RunIndexer(*cache));
}

}  // namespace
