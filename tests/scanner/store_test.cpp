/*
 * Exercises Store, which runs a supplied scan function over a projects root and answers queries
 * from the snapshot that scan produced, together with the free buildTree that groups summaries
 * into a repository tree. Small helpers build summaries, canned scan functions and already rebuilt
 * stores, so each test decides exactly what the scan returns. Data reaches queries only through
 * rebuild or Refresh. Before either call, queries see an empty store and the scan function is not
 * run. Later cases drive the real ScanAll over a temporary directory and run refreshes alongside
 * readers on several threads.
 */
#include "scanner/store.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scanner/internal.h"
#include "support/temp_dir.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a time from whole Unix seconds with zero nanoseconds. The third FromUnix argument, used
// by other tests, is an offset in seconds, as the JSON test's 3600 rendering as +01:00 shows.
base::Time at(std::int64_t unix_sec) { return base::Time::FromUnix(unix_sec, 0); }

// Fills only the fields the store reads. An ended of 0 leaves ended_at at its default, which the
// sort test places last. file_path is derived from key and id, so key "b" and id "x" give
// "/p/b/x.jsonl", which the lookup test checks.
model::SessionSummary summary(std::string id, std::string key, std::string name,
                              std::string branch, std::string title, std::int64_t ended = 0,
                              std::int64_t tokens = 0, std::int64_t duration = 0) {
  model::SessionSummary s;
  s.id = std::move(id);
  s.repo_key = std::move(key);
  s.repo_name = std::move(name);
  s.branch = std::move(branch);
  s.title = std::move(title);
  if (ended != 0) s.ended_at = at(ended);
  s.total_tokens = tokens;
  s.total_duration_ms = duration;
  s.file_path = "/p/" + s.repo_key + "/" + s.id + ".jsonl";
  s.status = "historical";
  return s;
}

// Each call ignores the root and returns the captured list and skip count, so every rebuild sees
// the same data.
ScanFunc fixed(std::vector<model::SessionSummary> list, std::int64_t skipped = 0) {
  return [list = std::move(list), skipped](const std::string&) {
    return ScanResult{list, skipped};
  };
}

// Rebuilds once with a fixed clock so a test can query at once. The clock only sets scanned_at.
std::unique_ptr<Store> rebuilt(std::vector<model::SessionSummary> list) {
  auto store = Store::NewWith("/projects", fixed(std::move(list)));
  store->rebuild([] { return at(1'800'000'000); });
  return store;
}

// Keeps result order, so ElementsAre or a plain vector can compare the ids. The overload below
// does the same for search hits.
std::vector<std::string> ids(const std::vector<model::SessionSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

std::vector<std::string> ids(const std::vector<model::SearchHit>& list) {
  std::vector<std::string> out;
  for (const auto& h : list) out.push_back(h.id);
  return out;
}

// ---- Store before its first rebuild ----

TEST(StoreTest, QueriesBeforeTheFirstRebuildSeeAnEmptyStore) {
  bool scanned = false;
  auto store = Store::NewWith("/projects", [&](const std::string&) {
    scanned = true;
    return ScanResult{};
  });

  EXPECT_THAT(store->Sessions("", "", "", ""), IsEmpty());
  EXPECT_THAT(store->RepoTree().repos, IsEmpty());
  EXPECT_EQ(store->RepoTree().total_sessions, 0);
  EXPECT_FALSE(store->Session("x").has_value());
  EXPECT_FALSE(store->SessionFilePath("x").has_value());
  auto hits = store->Search("x", 0);
  // A non-blank query on an empty store gives an empty list, not nullopt. Search keeps nullopt for
  // blank queries.
  ASSERT_TRUE(hits.has_value());
  EXPECT_THAT(*hits, IsEmpty());
  // Building the store and querying it did not call the scan function.
  EXPECT_FALSE(scanned);
  EXPECT_EQ(store->root(), "/projects");
}

// ---- Refresh ----

TEST(StoreTest, RefreshReportsTheNewSnapshot) {
  std::string scanned_root;
  auto store = Store::NewWith("/projects", [&](const std::string& root) {
    scanned_root = root;
    return ScanResult{{summary("1", "a", "proj", "main", "t"), summary("2", "a", "proj", "", "t"),
                       summary("3", "b", "other", "main", "t")},
                      4};
  });

  RefreshResult r = store->Refresh([] { return at(1'800'000'000); });

  EXPECT_EQ(scanned_root, "/projects");
  EXPECT_EQ(r.scanned_at, at(1'800'000'000));
  // Keys "a" and "b" make two repos out of three sessions. The scan's skip count of 4 comes back
  // unchanged as skipped_files.
  EXPECT_EQ(r.total_repos, 2);
  EXPECT_EQ(r.total_sessions, 3);
  EXPECT_EQ(r.skipped_files, 4);
  EXPECT_GE(r.duration_ms, 0);
  EXPECT_EQ(store->RepoTree().scanned_at, at(1'800'000'000));
  EXPECT_EQ(store->RepoTree().total_sessions, 3);
}

TEST(StoreTest, RefreshMeasuresItsDurationOnTheMachineClock) {
  auto store = Store::NewWith("/projects", [](const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return ScanResult{};
  });
  // A clock that never moves does not make the scan take no time.
  RefreshResult r = store->Refresh([] { return at(1'800'000'000); });
  // The scan sleeps 30 ms while the supplied clock stays frozen, so 30 ms can only be reached if
  // duration is timed on a separate clock. The upper bound only catches absurd values.
  EXPECT_GE(r.duration_ms, 30);
  EXPECT_LT(r.duration_ms, 10'000);
}

TEST(StoreTest, RefreshWithoutAClockUsesTheSystemClock) {
  auto store = Store::NewWith("/projects", fixed({}));
  const base::Time before = base::Time::Now();
  RefreshResult r = store->Refresh();
  const base::Time after = base::Time::Now();
  // With no clock given, scanned_at must fall between two system-clock readings taken around the
  // call.
  EXPECT_FALSE(r.scanned_at.Before(before));
  EXPECT_FALSE(r.scanned_at.After(after));
}

TEST(StoreTest, RebuildReplacesTheWholeSnapshot) {
  int round = 0;
  auto store = Store::NewWith("/projects", [&](const std::string&) {
    ++round;
    // The first scan returns "old" with one skip, and every later scan returns "new" with none.
    if (round == 1) return ScanResult{{summary("old", "a", "proj", "main", "t")}, 1};
    return ScanResult{{summary("new", "b", "proj", "main", "t")}, 0};
  });
  auto first = store->rebuild();
  EXPECT_TRUE(store->Session("old").has_value());

  // rebuild returns the snapshot it installed. The second one replaces the first instead of
  // merging, so "old" is no longer found.
  auto second = store->rebuild();

  EXPECT_FALSE(store->Session("old").has_value());
  EXPECT_TRUE(store->Session("new").has_value());
  EXPECT_THAT(ids(store->Sessions("", "", "", "")), ElementsAre("new"));
  // A reader that held the old snapshot still sees it whole.
  ASSERT_EQ(first->sessions.size(), 1u);
  EXPECT_EQ(first->sessions[0].id, "old");
  EXPECT_EQ(first->skipped, 1);
  EXPECT_EQ(second->skipped, 0);
}

TEST(StoreTest, RefreshResultJSON) {
  RefreshResult r;
  r.scanned_at = base::Time::FromUnix(1'767'323'045, 500'000'000, 3600);
  r.total_repos = 2;
  r.total_sessions = 3;
  r.skipped_files = 1;
  r.duration_ms = 42;
  // scanned_at is written with its stored offset, and the fraction loses its trailing zeros, so
  // 500'000'000 ns prints as .5. Field order is fixed and the output ends with a newline.
  EXPECT_EQ(model::ToJSON(r),
            R"({"scannedAt":"2026-01-02T04:04:05.5+01:00","totalRepos":2,"totalSessions":3,)"
            R"("skippedFiles":1,"durationMs":42})"
            "\n");
}

// ---- Lookups by id ----

TEST(StoreTest, DuplicateIdsAreBothListedAndTheLaterOneIsFound) {
  auto store = rebuilt({summary("x", "a", "proj", "main", "first", 100),
                        summary("y", "a", "proj", "main", "other", 50),
                        summary("x", "b", "proj", "main", "second", 10)});

  // Default order is by end time, latest first, so x(100), y(50), x(10). Both copies of x stay in
  // the list and in the count.
  EXPECT_THAT(ids(store->Sessions("", "", "", "")), ElementsAre("x", "y", "x"));
  EXPECT_EQ(store->RepoTree().total_sessions, 3);
  // A duplicate id resolves to the later entry in scan order, here the one titled "second" under
  // key b. SessionFilePath follows the same entry.
  auto s = store->Session("x");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->title, "second");
  EXPECT_EQ(store->SessionFilePath("x"), "/p/b/x.jsonl");
  EXPECT_EQ(store->SessionFilePath("y"), "/p/a/y.jsonl");
  EXPECT_FALSE(store->Session("z").has_value());
  EXPECT_FALSE(store->SessionFilePath("").has_value());
}

// ---- Sessions: sorting ----

TEST(StoreTest, SessionsSortOrders) {
  // In scan order: id, ended, tokens, duration.
  auto store = rebuilt({
      summary("none", "a", "p", "", "t", 0, 500, 5),
      summary("mid1", "a", "p", "", "t", 200, 100, 50),
      summary("late", "a", "p", "", "t", 300, 100, 10),
      summary("mid2", "a", "p", "", "t", 200, 900, 50),
      summary("early", "a", "p", "", "t", 100, 0, 70),
  });
  struct Case {
    std::string sort;
    std::vector<std::string> want;
  };
  // "", "recent" and any unknown value, including the wrong-case "TOKENS", sort by end time,
  // latest first, with no end time last. "tokens" sorts by total_tokens descending: mid2 900, none
  // 500, mid1 and late at 100, early 0. "duration" sorts descending: early 70, mid1 and mid2 at
  // 50, late 10, none 5. Entries that tie stay in scan order.
  const std::vector<Case> cases = {
      {"", {"late", "mid1", "mid2", "early", "none"}},
      {"recent", {"late", "mid1", "mid2", "early", "none"}},
      {"TOKENS", {"late", "mid1", "mid2", "early", "none"}},
      {"whatever", {"late", "mid1", "mid2", "early", "none"}},
      {"tokens", {"mid2", "none", "mid1", "late", "early"}},
      {"duration", {"early", "mid1", "mid2", "late", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sort=" + c.sort);
    EXPECT_EQ(ids(store->Sessions("", "", c.sort, "")), c.want);
  }
}

TEST(StoreTest, EndTimesCompareAsInstantsToTheNanosecond) {
  model::SessionSummary east = summary("east", "a", "p", "", "t");
  east.ended_at = base::Time::FromUnix(1000, 0, 5 * 3600);  // shown later on the wall clock
  model::SessionSummary utc = summary("utc", "a", "p", "", "t");
  utc.ended_at = base::Time::FromUnix(1001, 0, 0);
  model::SessionSummary frac = summary("frac", "a", "p", "", "t");
  frac.ended_at = base::Time::FromUnix(1001, 500'000'000, -3 * 3600);
  auto store = rebuilt({east, utc, frac});
  // The comparison uses the absolute instant with nanoseconds, not the wall-clock reading. east is
  // 1000 s despite its +5 h offset, utc is 1001 s and frac is 1001.5 s, so the latest-first order
  // is frac, utc, east.
  EXPECT_THAT(ids(store->Sessions("", "", "", "")), ElementsAre("frac", "utc", "east"));
}

// ---- Sessions: filters ----

TEST(StoreTest, SessionsFilters) {
  auto store = rebuilt({
      summary("1", "repo-a", "a", "main", "Fix the parser", 600),
      summary("2", "repo-a", "a", "", "Add tests", 500),
      summary("3", "repo-a", "a", "dev", "FIXME cleanup", 400),
      summary("4", "repo-b", "b", "main", "prefix stuff", 300),
      summary("5", "repo-b", "b", "", "ÉCOLE notes", 200),
      summary("6", "Repo-a", "a", "Main", "other", 100),
  });
  struct Case {
    std::string name, repo, branch, q;
    std::vector<std::string> want;
  };
  // repo matches repo_key exactly and with case, and branch matches exactly, with "(no branch)"
  // selecting empty branches. Filters combine with AND. q is trimmed of Unicode whitespace,
  // lower-cased by Unicode rules and matched as a substring of the title only, so "  Fix " hits
  // sessions 1, 3 and 4. Session 6 differs from session 1 only in the case of its key and branch,
  // so every exact filter drops it.
  const std::vector<Case> cases = {
      {"no filter", "", "", "", {"1", "2", "3", "4", "5", "6"}},
      {"repo exact", "repo-a", "", "", {"1", "2", "3"}},
      {"repo case matters", "REPO-A", "", "", {}},
      {"repo is the key, not the name", "a", "", "", {}},
      {"branch exact", "", "main", "", {"1", "4"}},
      {"branch prefix does not match", "", "mai", "", {}},
      {"no branch", "", "(no branch)", "", {"2", "5"}},
      {"repo and no branch", "repo-b", "(no branch)", "", {"5"}},
      {"repo and branch", "repo-a", "main", "", {"1"}},
      {"blank q", "", "", " \t ", {"1", "2", "3", "4", "5", "6"}},
      {"q trimmed and case-blind", "", "", "  Fix ", {"1", "3", "4"}},
      {"q Unicode lower case", "", "", "école", {"5"}},
      {"q Unicode spaces trimmed", "", "", "\u00a0\u3000école\u2003", {"5"}},
      {"q is only about titles", "", "", "repo", {}},
      {"q with other filters", "repo-a", "main", "fix", {"1"}},
      {"q inner blank kept", "", "", "the parser", {"1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(store->Sessions(c.repo, c.branch, "", c.q)), c.want);
  }
}

TEST(StoreTest, SessionsReturnsCopies) {
  auto store = rebuilt({summary("1", "a", "p", "main", "t", 10)});
  auto list = store->Sessions("", "", "", "");
  ASSERT_EQ(list.size(), 1u);
  list[0].title = "changed";
  // Sessions returns copies, so editing the returned list leaves the snapshot unchanged.
  EXPECT_EQ(store->Sessions("", "", "", "")[0].title, "t");
}

// ---- Search ----

TEST(StoreTest, Search) {
  auto store = rebuilt({
      summary("1", "k1", "proj", "main", "Fix bug", 100),
      summary("2", "k2", "Other", "fix/login", "Refactor", 900),
      summary("3", "k1", "proj", "", "prefix and suffix", 500),
      summary("4", "k3", "tool", "dev", "Docs", 300),
      summary("5", "k3", "ÉTÉ", "dev", "Notes", 300),
  });
  struct Case {
    std::string name, q;
    int limit;
    std::vector<std::string> want;
  };
  // The query is trimmed, lower-cased and matched across title, repo name and branch, and a match
  // may run from title into repo name or from repo name into branch, as "bug proj" and "proj main"
  // show. Hits come in scan order, not by end time, so session 2, which ends latest, is second. A
  // limit of 0 or below returns every hit, and a positive limit stops at that count.
  const std::vector<Case> cases = {
      {"scan order, all hits", "fix", 0, {"1", "2", "3"}},
      {"negative limit means all", "fix", -1, {"1", "2", "3"}},
      {"limit stops early", "fix", 2, {"1", "2"}},
      {"limit above the hits", "fix", 10, {"1", "2", "3"}},
      {"trimmed and case-blind", "  FIX\t", 0, {"1", "2", "3"}},
      {"spans title and repo name", "bug proj", 0, {"1"}},
      {"spans repo name and branch", "proj main", 0, {"1"}},
      {"branch", "login", 0, {"2"}},
      {"repo name", "tool", 0, {"4"}},
      {"Unicode lower case", "été", 0, {"5"}},
      {"no match", "nothing", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto hits = store->Search(c.q, c.limit);
    ASSERT_TRUE(hits.has_value());
    EXPECT_EQ(ids(*hits), c.want);
  }

  for (const char* blank : {"", "   ", "\t\n", "\u00a0"}) {
    SCOPED_TRACE(blank);
    // Blank queries, including one made only of a no-break space, return nullopt rather than an
    // empty list.
    EXPECT_FALSE(store->Search(blank, 0).has_value());
  }

  auto hits = store->Search("refactor", 0);
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].id, "2");
  EXPECT_EQ((*hits)[0].title, "Refactor");
  // A hit's repo field carries the repo name, not the key.
  EXPECT_EQ((*hits)[0].repo, "Other");
  EXPECT_EQ((*hits)[0].branch, "fix/login");
}

// ---- Repository tree ----

struct RepoShape {
  // A flattened repo, so gtest can compare trees with the defaulted == and print mismatches
  // through the operator<< below.
  std::string key, name;
  std::int64_t count;
  std::vector<std::pair<std::string, std::int64_t>> branches;
  bool operator==(const RepoShape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const RepoShape& r) {
  os << "{" << r.key << ", " << r.name << ", " << r.count << ", [";
  for (const auto& [n, c] : r.branches) os << n << ":" << c << " ";
  return os << "]}";
}

// Keeps repos and branches in tree order, so the comparison also checks sorting.
std::vector<RepoShape> shape(const model::RepoTree& tree) {
  std::vector<RepoShape> out;
  for (const model::Repo& r : tree.repos) {
    RepoShape s{r.key, r.name, r.session_count, {}};
    for (const model::Branch& b : r.branches) s.branches.emplace_back(b.name, b.session_count);
    out.push_back(std::move(s));
  }
  return out;
}

TEST(BuildTreeTest, GroupsByRepoAndBranch) {
  const std::vector<model::SessionSummary> list = {
      summary("1", "b", "bee", "main", "t"),   summary("2", "a", "proj", "main", "t"),
      summary("3", "a", "proj", "", "t"),      summary("4", "a", "proj", "main", "t"),
  };

  model::RepoTree tree = buildTree(list, at(1'800'000'000));

  // Repos sort by session count, highest first: a has 3 and b has 1. Branches inside a repo sort
  // the same way, and an empty branch appears as "(no branch)".
  EXPECT_EQ(shape(tree), (std::vector<RepoShape>{
                             {"a", "proj", 3, {{"main", 2}, {"(no branch)", 1}}},
                             {"b", "bee", 1, {{"main", 1}}},
                         }));
  EXPECT_EQ(tree.total_sessions, 4);
  EXPECT_EQ(tree.scanned_at, at(1'800'000'000));
}

TEST(BuildTreeTest, NamesAndTies) {
  const std::vector<model::SessionSummary> list = {
      // Name: the first non-empty repo_name, else the key.
      summary("1", "k-named", "", "x", "t"),
      summary("2", "k-named", "late", "y", "t"),
      summary("3", "k-named", "later", "z", "t"),
      summary("4", "k-none", "", "", "t"),
      // Equal counts: by name, then by key.
      summary("5", "k2", "proj", "main", "t"),
      summary("6", "k1", "proj", "main", "t"),
      summary("7", "k0", "alpha", "main", "t"),
      // Branch ties by name, byte-wise.
      summary("8", "k-branches", "br", "b", "t"),
      summary("9", "k-branches", "br", "B", "t"),
      summary("10", "k-branches", "br", "a", "t"),
      summary("11", "k-branches", "br", "a", "t"),
  };

  model::RepoTree tree = buildTree(list, at(0));

  // k-branches (4) and k-named (3) lead by count. The four single-session repos then sort by name,
  // alpha, k-none, proj, proj, and the two proj repos split by key, k1 before k2. In k-branches
  // "a" has 2 and leads, and "B" sorts before "b" because uppercase bytes are smaller.
  EXPECT_EQ(shape(tree), (std::vector<RepoShape>{
                             {"k-branches", "br", 4, {{"a", 2}, {"B", 1}, {"b", 1}}},
                             {"k-named", "late", 3, {{"x", 1}, {"y", 1}, {"z", 1}}},
                             {"k0", "alpha", 1, {{"main", 1}}},
                             {"k-none", "k-none", 1, {{"(no branch)", 1}}},
                             {"k1", "proj", 1, {{"main", 1}}},
                             {"k2", "proj", 1, {{"main", 1}}},
                         }));
}

TEST(BuildTreeTest, EmptyTree) {
  model::RepoTree tree = buildTree({}, at(5));
  EXPECT_THAT(tree.repos, IsEmpty());
  EXPECT_EQ(tree.total_sessions, 0);
  // An empty list still yields an empty repos array, a zero total and a UTC time with a Z suffix.
  EXPECT_EQ(model::ToJSON(tree),
            "{\"repos\":[],\"totalSessions\":0,\"scannedAt\":\"1970-01-01T00:00:05Z\"}\n");
}

TEST(StoreTest, TreeOfTheStoreIsTheSnapshotsTree) {
  auto store = rebuilt({summary("1", "a", "proj", "main", "t"), summary("2", "a", "", "", "t")});
  // Each branch has one session, so they sort by byte value and "(" comes before "m". The name
  // comes from the first entry, since the second has none.
  EXPECT_EQ(shape(store->RepoTree()),
            (std::vector<RepoShape>{{"a", "proj", 2, {{"(no branch)", 1}, {"main", 1}}}}));
}

// ---- With the real scan ----

TEST(StoreTest, WorksOnTheFullScan) {
  testsupport::TempDir dir;
  dir.Write("proj/s1.jsonl",
            R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","cwd":"/w/proj","gitBranch":"main","message":{"content":"hello"}})"
            "\n");
  dir.Write("proj/s2.jsonl", "");
  // One file holds a user record with a branch, and the other is empty. The real scan still counts
  // the empty file as a session rather than skipping it. Key and name both come from the
  // directory, and file paths sit under the temporary root.
  auto store = Store::NewWith(dir.str(), ScanAll);

  RefreshResult r = store->Refresh();

  EXPECT_EQ(r.total_repos, 1);
  EXPECT_EQ(r.total_sessions, 2);
  EXPECT_EQ(r.skipped_files, 0);
  EXPECT_THAT(ids(store->Sessions("", "", "", "")), ElementsAre("s1", "s2"));
  EXPECT_EQ(store->SessionFilePath("s2"), dir.str() + "/proj/s2.jsonl");
  EXPECT_EQ(shape(store->RepoTree()),
            (std::vector<RepoShape>{{"proj", "proj", 2, {{"(no branch)", 1}, {"main", 1}}}}));
}

// ---- Concurrency ----

TEST(StoreTest, ConcurrentRefreshesAndQueries) {
  // Each scan returns one of two lists; every query must see one of them whole.
  std::atomic<int> calls{0};
  auto store = Store::NewWith("/projects", [&](const std::string&) {
    // Calls alternate between 3 and 5 sessions. Each title carries the list size, and the skip
    // count equals the size, so a reader that mixed two scans would see a size or title mismatch.
    const int n = calls.fetch_add(1) % 2 == 0 ? 3 : 5;
    std::vector<model::SessionSummary> list;
    for (int i = 0; i < n; ++i) {
      list.push_back(summary("s" + std::to_string(i), "k" + std::to_string(i % 2), "proj",
                             i % 2 ? "main" : "", "title " + std::to_string(n), 100 + i));
    }
    return ScanResult{list, n};
  });
  // Filling the store first keeps readers from seeing an empty store, where the lookups for "s0"
  // and "s2" would fail.
  store->Refresh();

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      // Two writers each run 200 refreshes while the readers loop.
      for (int i = 0; i < 200; ++i) store->Refresh();
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        auto list = store->Sessions("", "", "tokens", "");
        if (list.size() != 3 && list.size() != 5) ++bad;
        // Every title in one list shares the size suffix, so whatever the tokens order puts first
        // must match the list's size.
        if (!list.empty() && list[0].title != "title " + std::to_string(list.size())) ++bad;
        auto tree = store->RepoTree();
        if (tree.total_sessions != 3 && tree.total_sessions != 5) ++bad;
        if (!store->Session("s0").has_value()) ++bad;
        auto hits = store->Search("title", 2);
        // Both lists have at least three titles containing "title", so a limit of 2 must always
        // give exactly 2 hits.
        if (!hits || hits->size() != 2) ++bad;
        if (!store->SessionFilePath("s2").has_value()) ++bad;
      }
    });
  }
  threads[0].join();
  threads[1].join();
  // Readers stop only after both writers have finished, so queries overlap the whole refresh run.
  stop = true;
  for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();

  EXPECT_EQ(bad.load(), 0);
  // 401 is 1 initial refresh plus 2 × 200 concurrent ones, so each Refresh ran the scan exactly
  // once.
  EXPECT_EQ(calls.load(), 401);
}

}  // namespace
}  // namespace scanner
