/*
 * Tests for the aggregate module's Aggregator, which turns a provider's session list into
 * dashboard figures and top lists, plus its helpers computeFacets, Facets::add, topN and
 * facetKind. FakeStore supplies the session list and counts how often it is fetched.
 * FakeFacetSource answers model and facet queries unsorted, so the tests can check that the
 * Aggregator sorts and limits the results itself. Transcripts writes small JSONL transcripts to a
 * temp dir so facets can also be computed from files. The snapshot tests check the order of calls:
 * the list is fetched once, reused until Invalidate, and built only once when threads race on the
 * first call.
 */
#include "aggregate/aggregate.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aggregate/internal.h"
#include "support/temp_dir.h"

namespace model {
// gtest finds these printers by argument-dependent lookup, so they must sit in the namespace of
// the printed types; failure messages then show {name, count} instead of raw bytes.
void PrintTo(const NamedCount& v, std::ostream* os) {
  *os << "{" << v.name << ", " << v.count << "}";
}
void PrintTo(const NamedTokens& v, std::ostream* os) {
  *os << "{" << v.name << ", " << v.tokens << "}";
}
}  // namespace model

namespace aggregate {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Works on any element with name and count members, such as model::NamedCount items in tool_dist
// and top lists.
MATCHER_P2(Named, name, count, "") { return arg.name == name && arg.count == count; }
MATCHER_P2(ModelTok, name, tokens, "") { return arg.name == name && arg.tokens == tokens; }
// arg's type is a template parameter here, so if constexpr can keep only the branch that compiles.
// Daily token points are checked on tokens and heatmap points on count, and one matcher serves
// both lists.
MATCHER_P2(Day, date, value, "") {
  if constexpr (requires { arg.tokens; }) {
    return arg.date == date && arg.tokens == value;
  } else {
    return arg.date == date && arg.count == value;
  }
}

// A local wall-clock time at `offset_h` hours east of UTC.
base::Time at(int y, int mo, int d, int h, int mi, int s, double offset_h) {
  // offset_h may be fractional: 5.75 gives 20700 s, that is +05:45.
  auto off = static_cast<std::int32_t>(offset_h * 3600);
  // Seconds since the epoch as if the local wall clock were UTC. Subtracting the offset on the
  // next line gives the real instant, so at(2024,3,10,0,10,0,9) is 2024-03-09 15:10 UTC, and the
  // Time keeps +09:00 as its own offset.
  std::int64_t local = base::DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return base::Time::FromUnix(local - off, 0, off);
}

// The path points nowhere, so in-memory facet reading finds no tool calls for these sessions.
// Duration is fixed at 1000 ms, so totals.duration_ms is 1000 times the session count. The default
// `ended` leaves the session out of every daily figure.
SessionRef session(std::string id, std::string repo_key, std::string repo_name,
                   std::int64_t tokens, double cost, base::Time ended = {}) {
  SessionRef r;
  r.path = "/nonexistent/" + id + ".jsonl";
  r.summary.id = id;
  r.summary.title = "title " + id;
  r.summary.repo_key = std::move(repo_key);
  r.summary.repo_name = std::move(repo_name);
  r.summary.total_tokens = tokens;
  r.summary.estimated_cost_usd = cost;
  r.summary.total_duration_ms = 1000;
  r.summary.ended_at = ended;
  return r;
}

// A provider over a list that tests may change, counting its calls.
struct FakeStore {
  std::mutex mu;
  std::vector<SessionRef> refs;
  std::atomic<int> calls{0};
  std::chrono::milliseconds delay{0};

  // The list is copied under mu because a test may append to refs from another thread while a
  // build runs. calls is raised after the copy, so a nonzero count tells the test that the old
  // list is already taken. The sleep then keeps the builder inside the provider, which widens the
  // window the concurrency tests need.
  Provider provider() {
    return [this] {
      std::vector<SessionRef> copy;
      {
        std::lock_guard<std::mutex> lock(mu);
        copy = refs;
      }
      calls++;
      std::this_thread::sleep_for(delay);  // a slow store
      return copy;
    };
  }
};

// An in-memory facet source that answers like a database: ties in arbitrary
// (here: reversed) order, the limit applied.
class FakeFacetSource : public FacetSource {
 public:
  // Returned unsorted, so any order seen in the results comes from the Aggregator.
  std::vector<model::NamedTokens> models;
  // std::less<> lets find take the string_view kind without building a std::string.
  std::map<std::string, std::vector<model::NamedCount>, std::less<>> facets;
  // Each TopFacet call as (kind, limit), so tests can check which facet and limit were asked for.
  std::vector<std::pair<std::string, int>> top_calls;
  int model_calls = 0;

  // Counted so a test can show the Aggregator asks for model figures on every Dashboard call
  // instead of caching them.
  std::vector<model::NamedTokens> ModelTokens() override {
    ++model_calls;
    return models;
  }
  std::vector<model::NamedCount> TopFacet(std::string_view kind, int limit) override {
    top_calls.emplace_back(std::string(kind), limit);
    auto it = facets.find(kind);
    if (it == facets.end()) return {};
    std::vector<model::NamedCount> v = it->second;
    // A limit of zero or below returns everything, and so does a limit past the end.
    if (limit > 0 && static_cast<std::size_t>(limit) < v.size()) v.resize(static_cast<std::size_t>(limit));
    return v;
  }
};

// One assistant line with the given tool calls and usage of model `model`.
std::string assistantLine(std::string_view request, std::string_view model, int tokens,
                          std::string_view tools_json) {
  // The trailing newline lets lines be concatenated into one JSONL file. usage.input_tokens is the
  // only usage figure written, so it is the whole token count of the line.
  return std::string(R"({"type":"assistant","requestId":")") + std::string(request) +
         R"(","message":{"model":")" + std::string(model) +
         R"(","usage":{"input_tokens":)" + std::to_string(tokens) + R"(},"content":[)" +
         std::string(tools_json) + "]}}\n";
}

// The default empty input gives a tool call with no command, file or skill, as the Grep calls
// below use.
std::string toolUse(std::string_view name, std::string_view input_json = "{}") {
  return std::string(R"({"type":"tool_use","name":")") + std::string(name) + R"(","input":)" +
         std::string(input_json) + "}";
}

// ---- Dashboard: totals, repositories, sessions ----

TEST(DashboardTest, NoSessionsGiveZeroTotalsEmptyListsAndZeroDays) {
  // The same empty expectations must hold whether figures come from transcripts or from an empty
  // facet source.
  for (bool with_source : {false, true}) {
    SCOPED_TRACE(with_source ? "with facet source" : "in memory");
    FakeStore store;
    FakeFacetSource src;
    auto agg = Aggregator::New(store.provider());
    if (with_source) agg->SetFacetSource(&src);
    // UTC noon. The 30 daily points run 2024-02-10..2024-03-10, which is 20 February days in a
    // leap year plus 10 March days. The 105 heatmap points (15 weeks) start at 2023-11-27:
    // 4+31+31+29+10 = 105.
    const base::Time now = at(2024, 3, 10, 12, 0, 0, 0);
    model::DashboardStats d = agg->Dashboard(now);

    EXPECT_EQ(d.totals.sessions, 0);
    EXPECT_EQ(d.totals.tokens, 0);
    EXPECT_EQ(d.totals.cost_usd, 0.0);
    EXPECT_EQ(d.totals.duration_ms, 0);
    EXPECT_THAT(d.by_repo, IsEmpty());
    EXPECT_THAT(d.by_model, IsEmpty());
    EXPECT_THAT(d.tool_dist, IsEmpty());
    EXPECT_THAT(d.top_sessions, IsEmpty());
    ASSERT_EQ(d.daily_tokens.size(), 30u);
    ASSERT_EQ(d.heatmap.size(), 105u);
    EXPECT_THAT(d.daily_tokens.front(), Day("2024-02-10", 0));
    EXPECT_THAT(d.daily_tokens.back(), Day("2024-03-10", 0));
    EXPECT_THAT(d.heatmap.front(), Day("2023-11-27", 0));
    EXPECT_THAT(d.heatmap.back(), Day("2024-03-10", 0));
    for (const auto& p : d.daily_tokens) EXPECT_EQ(p.tokens, 0) << p.date;
    for (const auto& p : d.heatmap) EXPECT_EQ(p.count, 0) << p.date;
    // generated_at is `now` itself, with its zero offset kept.
    EXPECT_EQ(d.generated_at, now);
    EXPECT_EQ(d.generated_at.Offset(), 0);
  }
}

// Totals: 10+15+5+30 = 60 tokens and 1+2+0.5+0.25 = 3.75 USD. k1 merges s1 and s3 into 2 sessions,
// 15 tokens and 1.5 USD, and keeps the name of the first session seen.
TEST(DashboardTest, TotalsAndRepositories) {
  FakeStore store;
  store.refs = {
      session("s1", "k1", "alpha", 10, 1.0),
      session("s2", "k2", "beta", 15, 2.0),
      session("s3", "k1", "alpha-renamed", 5, 0.5),  // same key: named after the first
      session("s4", "k3", "gamma", 30, 0.25),
  };
  auto agg = Aggregator::New(store.provider());
  model::DashboardStats d = agg->Dashboard(at(2024, 3, 10, 12, 0, 0, 0));

  EXPECT_EQ(d.totals.sessions, 4);
  EXPECT_EQ(d.totals.tokens, 60);
  EXPECT_DOUBLE_EQ(d.totals.cost_usd, 3.75);
  EXPECT_EQ(d.totals.duration_ms, 4000);
  // Tokens descending; k1 and k2 tie at 15 and go by key.
  ASSERT_EQ(d.by_repo.size(), 3u);
  // Compared field by field through std::tie, so a mismatch prints the whole row.
  const std::tuple<std::string, std::string, std::int64_t, std::int64_t, double> want[] = {
      {"k3", "gamma", 1, 30, 0.25}, {"k1", "alpha", 2, 15, 1.5}, {"k2", "beta", 1, 15, 2.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    const model::RepoStat& r = d.by_repo[i];
    EXPECT_EQ(std::tie(r.key, r.name, r.sessions, r.tokens, r.cost_usd), want[i]) << i;
  }
}

// Ordered by cost descending, then by id. In the first list b and c tie at 0.5 and go b before c.
// std::to_string prints six decimals.
TEST(DashboardTest, TopSessionsAreTheFiveCostliestTiesById) {
  FakeStore store;
  store.refs = {
      session("c", "k", "repo", 1, 0.5),
      session("a", "k", "repo", 1, 2.0),
      session("b", "k", "repo", 1, 0.5),
  };
  auto agg = Aggregator::New(store.provider());
  auto ids = [&] {
    std::vector<std::string> out;
    for (const model::TopSession& t : agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0)).top_sessions) {
      out.push_back(t.id + "|" + t.title + "|" + t.repo + "|" + std::to_string(t.cost_usd));
    }
    return out;
  };
  EXPECT_THAT(ids(), ElementsAre("a|title a|repo|2.000000", "b|title b|repo|0.500000",
                                 "c|title c|repo|0.500000"));

  store.refs = {
      session("s1", "k", "r", 1, 1.0), session("s2", "k", "r", 1, 3.0),
      session("s7", "k", "r", 1, 5.0), session("s3", "k", "r", 1, 3.0),
      session("s4", "k", "r", 1, 0.0), session("s5", "k", "r", 1, 4.0),
      session("s6", "k", "r", 1, 3.0),
  };
  // Without this the Aggregator would keep serving the three-session snapshot.
  agg->Invalidate();
  // Of seven sessions, s1 (1.0) and s4 (0.0) fall outside the five; s2, s3 and s6 tie at 3.0 and
  // go by id.
  EXPECT_THAT(ids(), ElementsAre("s7|title s7|r|5.000000", "s5|title s5|r|4.000000",
                                 "s2|title s2|r|3.000000", "s3|title s3|r|3.000000",
                                 "s6|title s6|r|3.000000"));
}

// ---- Dashboard: days ----

TEST(DashboardTest, SessionsCountOnTheLocalDayTheyEnded) {
  // Token values are powers of two, so every sum shows exactly which sessions were counted.
  FakeStore store;
  store.refs = {
      session("today", "k", "r", 1, 0, at(2024, 3, 10, 0, 10, 0, 9)),
      session("yesterday-late", "k", "r", 2, 0, at(2024, 3, 9, 14, 59, 0, 0)),  // 23:59 at +09:00
      session("29-days", "k", "r", 4, 0, at(2024, 2, 10, 12, 0, 0, 9)),
      session("30-days", "k", "r", 8, 0, at(2024, 2, 9, 23, 0, 0, 9)),
      session("104-days", "k", "r", 16, 0, at(2023, 11, 27, 0, 0, 0, 9)),
      session("105-days", "k", "r", 32, 0, at(2023, 11, 26, 23, 59, 59, 9)),
      session("no-end", "k", "r", 64, 0),
      session("tomorrow", "k", "r", 128, 0, at(2024, 3, 11, 0, 0, 0, 9)),
  };
  // now is 2024-03-09 15:30 UTC, but days follow the +09:00 date 2024-03-10. today (1) lands on
  // index 29, yesterday-late (2) on 28 and 29-days (4) on 0, so the daily sum is 7. 30-days and
  // 104-days reach only the heatmap. 105-days, no-end and tomorrow (2024-03-11) fall outside both
  // lists, yet all 8 count in totals (255 tokens).
  auto agg = Aggregator::New(store.provider());
  // Just after midnight at +09:00, while it is still 2024-03-09 in UTC.
  model::DashboardStats d = agg->Dashboard(at(2024, 3, 10, 0, 30, 0, 9));

  EXPECT_EQ(d.totals.sessions, 8);
  EXPECT_EQ(d.totals.tokens, 255);
  ASSERT_EQ(d.daily_tokens.size(), 30u);
  EXPECT_THAT(d.daily_tokens[0], Day("2024-02-10", 4));
  // Indexes 19 and 20 cross the 2024 leap day into March.
  EXPECT_THAT(d.daily_tokens[19], Day("2024-02-29", 0));
  EXPECT_THAT(d.daily_tokens[20], Day("2024-03-01", 0));
  EXPECT_THAT(d.daily_tokens[28], Day("2024-03-09", 2));
  EXPECT_THAT(d.daily_tokens[29], Day("2024-03-10", 1));
  std::int64_t daily_sum = 0;
  for (const auto& p : d.daily_tokens) daily_sum += p.tokens;
  EXPECT_EQ(daily_sum, 7);

  ASSERT_EQ(d.heatmap.size(), 105u);
  EXPECT_THAT(d.heatmap[0], Day("2023-11-27", 1));
  // Heatmap offsets from 2023-11-27: +4 is Dec 1, +35 is Jan 1, +74 is Feb 9.
  EXPECT_THAT(d.heatmap[4], Day("2023-12-01", 0));
  EXPECT_THAT(d.heatmap[35], Day("2024-01-01", 0));
  EXPECT_THAT(d.heatmap[74], Day("2024-02-09", 1));
  EXPECT_THAT(d.heatmap[75], Day("2024-02-10", 1));
  EXPECT_THAT(d.heatmap[103], Day("2024-03-09", 1));
  EXPECT_THAT(d.heatmap[104], Day("2024-03-10", 1));
  std::int64_t heat_sum = 0;
  for (const auto& p : d.heatmap) heat_sum += p.count;
  // Five sessions lie in the 105-day range: today, yesterday-late, 29-days, 30-days and 104-days.
  EXPECT_EQ(heat_sum, 5);
  // Consecutive dates, oldest first.
  for (std::size_t i = 1; i < d.heatmap.size(); ++i) {
    EXPECT_LT(d.heatmap[i - 1].date, d.heatmap[i].date);
  }
  // The daily list is the last 30 days of the heatmap, starting at heatmap index 75.
  for (std::size_t i = 0; i < d.daily_tokens.size(); ++i) {
    EXPECT_EQ(d.daily_tokens[i].date, d.heatmap[75 + i].date);
  }
}

TEST(DashboardTest, LastDayIsTheLocalDateOfNow) {
  struct Case {
    base::Time now;
    std::string last, first_daily, first_heatmap;
  };
  // The first daily day is 29 days and the first heatmap day 104 days before the local date of
  // now. At -05:00, Jan 1 00:00:01 gives Dec 3 and Sep 19. +05:45 (5.75) checks a fractional
  // offset. 2023-03-01 minus 29 days crosses a 28-day February to Jan 31.
  const Case cases[] = {
      {at(2024, 3, 10, 0, 0, 0, 9), "2024-03-10", "2024-02-10", "2023-11-27"},
      {at(2024, 3, 9, 23, 59, 59, 9), "2024-03-09", "2024-02-09", "2023-11-26"},
      {at(2024, 1, 1, 0, 0, 1, -5), "2024-01-01", "2023-12-03", "2023-09-19"},
      {at(2023, 12, 31, 23, 59, 0, 5.75), "2023-12-31", "2023-12-02", "2023-09-18"},
      {at(2023, 3, 1, 0, 5, 0, 0), "2023-03-01", "2023-01-31", "2022-11-17"},
  };
  FakeStore store;
  auto agg = Aggregator::New(store.provider());
  for (const Case& c : cases) {
    model::DashboardStats d = agg->Dashboard(c.now);
    EXPECT_EQ(d.daily_tokens.back().date, c.last) << c.now.RFC3339();
    EXPECT_EQ(d.heatmap.back().date, c.last) << c.now.RFC3339();
    EXPECT_EQ(d.daily_tokens.front().date, c.first_daily) << c.now.RFC3339();
    EXPECT_EQ(d.heatmap.front().date, c.first_heatmap) << c.now.RFC3339();
  }
}

// ---- Facets in memory ----

// Two sessions and a sub-agent on disk.
struct Transcripts {
  testsupport::TempDir dir;
  std::string s1, s2;

  Transcripts() {
    // s1 has r1 (claude-a, 100 tokens: Read a.go, Bash, Grep) and r2 (claude-b, 40 tokens: Edit
    // a.go, Skill pdf).
    s1 = dir.Write("p/s1.jsonl",
                   assistantLine("r1", "claude-a", 100,
                                 toolUse("Read", R"({"file_path":"src/a.go"})") + "," +
                                     toolUse("Bash", R"({"command":"git status"})") + "," +
                                     toolUse("Grep")) +
                       assistantLine("r2", "claude-b", 40,
                                     toolUse("Edit", R"({"file_path":"src/a.go"})") + "," +
                                         toolUse("Skill", R"({"skill":"pdf"})")));
    // The sub-agent transcript is found beside s1 through the s1/subagents directory, not through
    // a SessionRef of its own.
    dir.Write("p/s1/subagents/agent-x.jsonl",
              assistantLine("r3", "claude-b", 60, toolUse("Read", R"({"file_path":"x.go"})")));
    s2 = dir.Write("p/s2.jsonl",
                   assistantLine("r4", "claude-a", 1, toolUse("Read", R"({"file_path":"b.go"})") +
                                                          "," + toolUse("Grep") + "," +
                                                          toolUse("Bash", R"({"command":"ls"})")));
  }
};

// Each of the 20 passes adds s1, s2 and a missing file. The missing file adds nothing and does not
// stop the count.
TEST(ComputeFacetsTest, AddsTheFacetsOfEveryPath) {
  Transcripts t;
  std::vector<SessionRef> refs;
  for (int i = 0; i < 20; ++i) {
    refs.push_back(SessionRef{t.s1, {}});
    refs.push_back(SessionRef{t.s2, {}});
    refs.push_back(SessionRef{t.dir.str() + "/p/missing.jsonl", {}});
  }
  Facets f = computeFacets(refs);
  using M = std::unordered_map<std::string, std::int64_t>;
  // Read counts 2 per pass (s1 r1 and s2), so the sub-agent's Read and its x.go are not counted.
  // Files are keyed by base name, and src/a.go appears twice per pass.
  EXPECT_EQ(f.tool_counts,
            (M{{"Read", 40}, {"Bash", 40}, {"Grep", 40}, {"Edit", 20}, {"Skill", 20}}));
  EXPECT_EQ(f.commands, (M{{"git status", 20}, {"ls", 20}}));
  EXPECT_EQ(f.files, (M{{"a.go", 40}, {"b.go", 20}}));
  EXPECT_EQ(f.skills, (M{{"pdf", 20}}));
  // The sub-agent's tokens do count: claude-a is (100+1)×20 = 2020, claude-b is (40+60)×20 = 2000.
  EXPECT_EQ(f.per_model_tok, (M{{"claude-a", 2020}, {"claude-b", 2000}}));

  EXPECT_THAT(computeFacets({}).tool_counts, IsEmpty());
}

TEST(ComputeFacetsTest, AddSortsItemsByKind) {
  Facets f;
  // Counts for the same kind and item accumulate: Read is 2+3 = 5.
  f.add("tool", "Read", 2);
  f.add("tool", "Read", 3);
  f.add("command", "ls", 1);
  f.add("file", "a.go", 4);
  f.add("skill", "pdf", 5);
  f.add("model_tok", "m", 6);
  // add matches kinds exactly, so a plural or empty kind is ignored.
  f.add("tools", "Read", 100);  // not a facet kind
  f.add("", "x", 100);
  using M = std::unordered_map<std::string, std::int64_t>;
  EXPECT_EQ(f.tool_counts, (M{{"Read", 5}}));
  EXPECT_EQ(f.commands, (M{{"ls", 1}}));
  EXPECT_EQ(f.files, (M{{"a.go", 4}}));
  EXPECT_EQ(f.skills, (M{{"pdf", 5}}));
  EXPECT_EQ(f.per_model_tok, (M{{"m", 6}}));
}

TEST(DashboardTest, ModelsAndToolsFromTranscriptsWithoutAFacetSource) {
  Transcripts t;
  FakeStore store;
  store.refs = {session("s1", "k", "r", 0, 0), session("s2", "k", "r", 0, 0)};
  store.refs[0].path = t.s1;
  store.refs[1].path = t.s2;
  auto agg = Aggregator::New(store.provider());
  model::DashboardStats d = agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0));
  // Models are ordered by tokens descending (101 and 100 from the Transcripts data above). Tools
  // are ordered by count, with the three tools at 2 going by name.
  EXPECT_THAT(d.by_model, ElementsAre(ModelTok("claude-a", 101), ModelTok("claude-b", 100)));
  EXPECT_THAT(d.tool_dist, ElementsAre(Named("Bash", 2), Named("Grep", 2), Named("Read", 2),
                                       Named("Edit", 1), Named("Skill", 1)));
  // Without a facet source the computed snapshot keeps the facets read from transcripts.
  ASSERT_NE(CurrentComputed(*agg)->facets, nullptr);
}

TEST(DashboardTest, ToolDistKeepsTheEightMostUsedAndModelTiesGoByName) {
  testsupport::TempDir dir;
  std::string tools;
  const char* names[] = {"T9", "T8", "T7", "T6", "T5", "T4", "T3", "T2", "T1", "T0"};
  for (int i = 0; i < 10; ++i) {
    // Entry i is repeated i/2+1 times: T0 and T1 five, T2 and T3 four, down to T8 and T9 once. The
    // comma goes only between entries.
    for (int k = 0; k <= i / 2; ++k) tools += (tools.empty() ? "" : ",") + toolUse(names[i]);
  }
  std::string path = dir.Write("p/s.jsonl", assistantLine("r1", "m-z", 5, tools) +
                                               assistantLine("r2", "m-a", 5, "") +
                                               assistantLine("r3", "m-k", 9, ""));
  FakeStore store;
  store.refs = {session("s", "k", "r", 0, 0)};
  store.refs[0].path = path;
  auto agg = Aggregator::New(store.provider());
  model::DashboardStats d = agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0));
  // The eight most used keep pairs in name order; T8 and T9 at 1 are cut.
  EXPECT_THAT(d.tool_dist,
              ElementsAre(Named("T0", 5), Named("T1", 5), Named("T2", 4), Named("T3", 4),
                          Named("T4", 3), Named("T5", 3), Named("T6", 2), Named("T7", 2)));
  // m-a and m-z tie at 5 and go by name.
  EXPECT_THAT(d.by_model, ElementsAre(ModelTok("m-k", 9), ModelTok("m-a", 5), ModelTok("m-z", 5)));
}

// ---- With a facet source ----

TEST(DashboardTest, ModelsAndToolsFromTheFacetSourceInAFixedOrder) {
  Transcripts t;
  FakeStore store;
  store.refs = {session("s1", "k", "r", 0, 0)};
  store.refs[0].path = t.s1;  // must not be read
  FakeFacetSource src;
  src.models = {{"m-b", 5}, {"m-c", 9}, {"m-a", 5}};
  src.facets["tool"] = {{"Write", 3}, {"Read", 7}, {"Bash", 3}};
  auto agg = Aggregator::New(store.provider());
  agg->SetFacetSource(&src);

  model::DashboardStats d = agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0));
  // The source's m-b, m-c, m-a order is re-sorted by tokens and then by name, and the tools are
  // re-sorted likewise.
  EXPECT_THAT(d.by_model, ElementsAre(ModelTok("m-c", 9), ModelTok("m-a", 5), ModelTok("m-b", 5)));
  EXPECT_THAT(d.tool_dist, ElementsAre(Named("Read", 7), Named("Bash", 3), Named("Write", 3)));
  // The Aggregator asks the source for the eight top tools only, the same cut as in memory.
  EXPECT_THAT(src.top_calls, ElementsAre(std::pair<std::string, int>("tool", 8)));
  // With a source set, no facets are computed from transcripts, so s1's file is never read.
  EXPECT_EQ(CurrentComputed(*agg)->facets, nullptr);

  // Facet figures are asked for on every call; the session list is kept.
  src.models = {{"m-d", 1}};
  d = agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0));
  EXPECT_THAT(d.by_model, ElementsAre(ModelTok("m-d", 1)));
  // Two Dashboard calls made two ModelTokens queries but only one provider fetch.
  EXPECT_EQ(src.model_calls, 2);
  EXPECT_EQ(store.calls, 1);
}

TEST(TopListTest, AsksTheFacetSourceForTheRequestedKind) {
  struct Case {
    std::string requested, name, facet;
  };
  // Only the exact plural names are honored. Case differences, singular forms, model_tok and ""
  // all fall back to tools.
  const Case cases[] = {
      {"files", "files", "file"},       {"skills", "skills", "skill"},
      {"commands", "commands", "command"}, {"tools", "tools", "tool"},
      {"", "tools", "tool"},            {"Files", "tools", "tool"},
      {"model_tok", "tools", "tool"},   {"file", "tools", "tool"},
  };
  for (const Case& c : cases) {
    FakeStore store;
    FakeFacetSource src;
    src.facets[c.facet] = {{"y", 1}, {"x", 1}, {"z", 2}};
    auto agg = Aggregator::New(store.provider());
    agg->SetFacetSource(&src);
    TopListResult r = agg->TopList(c.requested, 10);
    EXPECT_EQ(r.kind, c.name) << c.requested;
    // The source's y, x, z order becomes count descending and then name.
    EXPECT_THAT(r.items, ElementsAre(Named("z", 2), Named("x", 1), Named("y", 1))) << c.requested;
    EXPECT_THAT(src.top_calls, ElementsAre(std::pair<std::string, int>(c.facet, 10)));
    // A top list from a facet source needs no session list at all.
    EXPECT_EQ(store.calls, 0) << "the snapshot is not needed";
  }
}

// ---- Top lists in memory ----

TEST(TopListTest, ListsFacetsFromTranscriptsWithoutAFacetSource) {
  Transcripts t;
  FakeStore store;
  store.refs = {session("s1", "k", "r", 0, 0), session("s2", "k", "r", 0, 0)};
  store.refs[0].path = t.s1;
  store.refs[1].path = t.s2;
  auto agg = Aggregator::New(store.provider());

  TopListResult r = agg->TopList("files", 10);
  EXPECT_EQ(r.kind, "files");
  // a.go counts 2 because s1 reads and edits it. The sub-agent's x.go is not in the list.
  EXPECT_THAT(r.items, ElementsAre(Named("a.go", 2), Named("b.go", 1)));
  r = agg->TopList("commands", 10);
  EXPECT_EQ(r.kind, "commands");
  EXPECT_THAT(r.items, ElementsAre(Named("git status", 1), Named("ls", 1)));
  r = agg->TopList("skills", 10);
  EXPECT_EQ(r.kind, "skills");
  EXPECT_THAT(r.items, ElementsAre(Named("pdf", 1)));
  // An empty kind means tools, and a limit of 2 cuts the three-way tie at 2 after Bash and Grep by
  // name.
  r = agg->TopList("", 2);
  EXPECT_EQ(r.kind, "tools");
  EXPECT_THAT(r.items, ElementsAre(Named("Bash", 2), Named("Grep", 2)));
  // An unknown kind means tools, and a limit of 0 means no limit.
  r = agg->TopList("nonsense", 0);
  EXPECT_EQ(r.kind, "tools");
  EXPECT_THAT(r.items, ElementsAre(Named("Bash", 2), Named("Grep", 2), Named("Read", 2),
                                   Named("Edit", 1), Named("Skill", 1)));
  // Five top lists share one snapshot, so the provider was called once.
  EXPECT_EQ(store.calls, 1);
}

TEST(TopNTest, SortsByCountThenNameAndLimits) {
  // Names compare bytewise, so "B" sorts before "a" and "b" among the ties at 3.
  const std::unordered_map<std::string, std::int64_t> m = {
      {"b", 3}, {"a", 3}, {"c", 1}, {"d", 5}, {"B", 3}};
  struct Case {
    int limit;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, {"d", "B", "a", "b", "c"}}, {-1, {"d", "B", "a", "b", "c"}},
      {1, {"d"}},                     {3, {"d", "B", "a"}},
      {4, {"d", "B", "a", "b"}},      {5, {"d", "B", "a", "b", "c"}},
      {9, {"d", "B", "a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const model::NamedCount& n : topN(m, c.limit)) got.push_back(n.name);
    EXPECT_EQ(got, c.want) << "limit " << c.limit;
  }
  EXPECT_THAT(topN(m, 2), ElementsAre(Named("d", 5), Named("B", 3)));
  // An empty map gives an empty list whatever the limit.
  EXPECT_THAT(topN({}, 3), IsEmpty());
}

TEST(FacetKindTest, MapsRequestedKinds) {
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"files", {"file", "files"}},       {"skills", {"skill", "skills"}},
      {"commands", {"command", "commands"}}, {"tools", {"tool", "tools"}},
      {"", {"tool", "tools"}},            {"COMMANDS", {"tool", "tools"}},
  };
  // facet is the singular kind used by Facets::add and FacetSource. name is the plural kind
  // reported back. The match is case-sensitive, as COMMANDS shows.
  for (const auto& [in, want] : cases) {
    FacetKind k = facetKind(in);
    EXPECT_EQ(std::string(k.facet), want.first) << in;
    EXPECT_EQ(std::string(k.name), want.second) << in;
  }
}

// ---- Snapshot ----

TEST(SnapshotTest, KeepsTheSessionListUntilInvalidated) {
  FakeStore store;
  store.refs = {session("s1", "k", "r", 10, 1)};
  auto agg = Aggregator::New(store.provider());
  const base::Time now = at(2024, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(agg->Dashboard(now).totals.sessions, 1);
  EXPECT_EQ(store.calls, 1);

  // The store changes behind the Aggregator's back; nothing is seen until Invalidate.
  store.refs.push_back(session("s2", "k", "r", 20, 1));  // the store refreshed
  EXPECT_EQ(agg->Dashboard(now).totals.sessions, 1);
  // TopList is served from the same cached snapshot.
  EXPECT_EQ(agg->TopList("tools", 10).kind, "tools");
  EXPECT_EQ(store.calls, 1);

  agg->Invalidate();
  model::DashboardStats d = agg->Dashboard(now);
  EXPECT_EQ(d.totals.sessions, 2);
  EXPECT_EQ(d.totals.tokens, 30);
  EXPECT_EQ(store.calls, 2);
  // Repeated invalidations only mark the snapshot stale. The next call rebuilds once, so the
  // provider count rises by one, to 3.
  agg->Invalidate();
  agg->Invalidate();
  EXPECT_EQ(agg->Dashboard(now).totals.sessions, 2);
  EXPECT_EQ(store.calls, 3);
}

TEST(SnapshotTest, ConcurrentFirstCallsBuildItOnce) {
  Transcripts t;
  FakeStore store;
  // The 50 ms fetch keeps the first builder busy while the other threads arrive, so they must wait
  // for its snapshot instead of starting their own.
  store.delay = std::chrono::milliseconds(50);
  for (int i = 0; i < 10; ++i) {
    store.refs.push_back(session("s" + std::to_string(i), "k", "r", 1, 1));
    store.refs.back().path = i % 2 == 0 ? t.s1 : t.s2;
  }
  auto agg = Aggregator::New(store.provider());
  constexpr int kThreads = 8;
  // The latch releases all eight threads together, maximizing overlap on the first call.
  std::latch start(kThreads);
  std::vector<std::int64_t> sessions(kThreads), tools(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      if (i % 2 == 0) {
        sessions[static_cast<std::size_t>(i)] =
            agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0)).totals.sessions;
      } else {
        // Bash, Grep and Read each occur once per session, 10 in all; with limit 1 the name tie
        // leaves Bash. at(0) throws if the list is empty.
        tools[static_cast<std::size_t>(i)] = agg->TopList("tools", 1).items.at(0).count;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(store.calls, 1);
  for (int i = 0; i < kThreads; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(sessions[static_cast<std::size_t>(i)], 10) << i;
    } else {
      EXPECT_EQ(tools[static_cast<std::size_t>(i)], 10) << i;  // Bash: 1 per session
    }
  }
}

TEST(SnapshotTest, InvalidateDuringABuildDropsThatSnapshot) {
  FakeStore store;
  store.delay = std::chrono::milliseconds(100);
  store.refs = {session("s1", "k", "r", 1, 1)};
  auto agg = Aggregator::New(store.provider());
  // CurrentComputed starts a snapshot build with no other work around it.
  std::thread builder([&] { CurrentComputed(*agg); });
  while (store.calls == 0) std::this_thread::yield();
  // The build is under way with the old list (the provider has returned its
  // copy): Invalidate waits for it to publish, then drops it.
  {
    std::lock_guard<std::mutex> lock(store.mu);
    store.refs.push_back(session("s2", "k", "r", 1, 1));
  }
  agg->Invalidate();
  builder.join();
  // The snapshot built from the one-session list was dropped, so this call rebuilds from the
  // two-session list, making the second provider call.
  EXPECT_EQ(agg->Dashboard(at(2024, 1, 1, 0, 0, 0, 0)).totals.sessions, 2);
  EXPECT_EQ(store.calls, 2);
}

}  // namespace
}  // namespace aggregate
