/*
 * Tests three layers above the parser. BuildTurns sums semantic groups into per-turn figures.
 * SessionParser::Groups merges parsed events into runs. Slice hands the session out in pieces
 * aligned to turns, each carrying line and byte positions that a later call can resume from. When
 * those positions no longer match a turn start, Slice starts over from the beginning and sets
 * reset. The SliceTest fixture writes eight lines with known offsets.
 * ExpectChainingRebuildsTheSession follows a client that loads piece after piece, and checks that
 * the pieces add up to one whole parse.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "detail/detail.h"
#include "lines.h"
#include "rawlog/rawlog.h"
#include "support/temp_dir.h"

namespace {

using namespace detail_test;

// An empty ts parses to a zero time, which the turn tests rely on for groups with no timestamps.
model::Event Ev(std::string kind, std::string text = "", std::string ts = "") {
  model::Event e;
  e.kind = std::move(kind);
  e.text = std::move(text);
  e.timestamp = rawlog::ParseTime(ts);
  return e;
}

// The tool record holds only a name, which is all the per-turn call counters look at.
model::Event Call(std::string name, std::string ts = "") {
  model::Event e = Ev("tool_call", "", std::move(ts));
  e.tool = std::make_shared<model::ToolCall>();
  e.tool->name = std::move(name);
  return e;
}

// The four counts are input, output, cache creation and cache read, in that order.
model::Event WithUsage(model::Event e, std::string model, std::int64_t in, std::int64_t out,
                       std::int64_t cc, std::int64_t cr) {
  e.model = std::move(model);
  e.usage = model::EventUsage{in, out, cc, cr};
  return e;
}

// Turn index and token_delta are set directly, so BuildTurns can be tested without a parser.
model::SemanticGroup G(std::string kind, std::int64_t turn, std::vector<model::Event> events,
                       std::int64_t delta = 0) {
  model::SemanticGroup g;
  g.kind = std::move(kind);
  g.turn_index = turn;
  g.events = std::move(events);
  g.token_delta = delta;
  return g;
}

// Turn 1 takes in the turn-0 prologue, so group_start is 0 and tokens are 7+100=107. Of the four
// named calls, the "mcp__" one counts as MCP and the one named exactly "Skill" counts as a skill.
// SkillSearch and Bash make tool_calls 2. Start time is the earliest event, 09:59:00; the last
// event at 10:01:00 gives 120000 ms. BuildTurns knows no file positions, so line and byte stay 0.
TEST(TurnsTest, FiguresOfEachTurn) {
  std::vector<model::SemanticGroup> groups = {
      G("assistant", 0, {Ev("assistant", "prologue", "2026-01-01T09:59:00Z")}, 7),
      G("user", 1, {Ev("user", "<bash-input>make test</bash-input>", "2026-01-01T10:00:00Z")}),
      G("assistant", 1,
        {WithUsage(Ev("assistant", "", "2026-01-01T10:00:02.5Z"), "claude-opus-4-7", 1000000, 0, 0,
                   0),
         Call("mcp__github__get_issue"), Call("Skill"), Call("SkillSearch"), Call("Bash"),
         Ev("tool_call"),  // without a tool record: not counted
         WithUsage(Ev("thinking", "", "2026-01-01T10:01:00Z"), "claude-sonnet-4-6", 0, 0, 0,
                   1000000)},
        100),
      G("user", 2, {Ev("user", "<local-command-stdout></local-command-stdout>")}),
      G("task", 2, {Ev("task", "✅ Build finished\nmore")}),
      G("system", 2, {Ev("compact_boundary")}),
      G("assistant", 2, {Ev("assistant", "x")}, 5),
      G("assistant", 2, {Ev("assistant", "y")}, 6),
  };
  std::vector<model::TurnMeta> turns = detail::BuildTurns(groups);
  ASSERT_EQ(turns.size(), 2u);

  const model::TurnMeta& t1 = turns[0];
  EXPECT_EQ(t1.index, 1);
  EXPECT_EQ(t1.title, "$ make test");
  EXPECT_EQ(t1.group_start, 0);  // the prologue counts toward the first turn
  EXPECT_EQ(t1.assistant_tokens, 107);
  EXPECT_EQ(t1.tool_calls, 2);
  EXPECT_EQ(t1.mcp_calls, 1);
  EXPECT_EQ(t1.skill_calls, 1);
  EXPECT_DOUBLE_EQ(t1.cost, 5.3);  // 1M opus input + 1M sonnet cache reads
  EXPECT_EQ(t1.start_time.RFC3339(), "2026-01-01T09:59:00Z");
  EXPECT_EQ(t1.duration_ms, 120000);
  EXPECT_EQ(t1.start_line, 0);
  EXPECT_EQ(t1.end_byte, 0);

  const model::TurnMeta& t2 = turns[1];
  EXPECT_EQ(t2.index, 2);
  // The empty local-command-stdout gives no title, so the title is taken from the task group's
  // first line.
  EXPECT_EQ(t2.title, "✅ Build finished");  // the empty stdout gives no title
  EXPECT_EQ(t2.group_start, 3);
  // Only assistant groups add to the tokens: 5+6=11. With no usage and no timestamps, cost, start
  // time and duration stay zero.
  EXPECT_EQ(t2.assistant_tokens, 11);
  EXPECT_EQ(t2.cost, 0);
  EXPECT_TRUE(t2.start_time.IsZero());
  EXPECT_EQ(t2.duration_ms, 0);
}

// Turns start only at user groups. Assistant and system groups alone make none, and an empty user
// group makes a turn with an empty title.
TEST(TurnsTest, NoUserMessageMeansNoTurns) {
  EXPECT_TRUE(detail::BuildTurns({}).empty());
  EXPECT_TRUE(
      detail::BuildTurns({G("assistant", 0, {Ev("assistant", "a")}), G("system", 0, {})}).empty());
  std::vector<model::TurnMeta> t = detail::BuildTurns({G("user", 1, {})});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].title, "");
}

// The lines are written newline-joined into one file and read in a single Update. A failed Update
// is reported, but the parser is still returned.
std::unique_ptr<detail::SessionParser> ParseLines(testsupport::TempDir& dir,
                                                  const std::vector<std::string>& lines) {
  auto p = std::make_unique<detail::SessionParser>();
  EXPECT_TRUE(p->Update(dir.Write("s.jsonl", Join(lines))));
  return p;
}

// Assistant records in a row merge into one group until a user, system or task group breaks the
// run. r1, r2 and r3 make 4 events: "a", the thinking, the tool call and "no model". The group
// model is sonnet from r2; r3 has an empty model and does not clear it. token_delta adds all four
// counts: 1+2+3+4 plus 10 gives 20. The task notification gets its own group inside turn 1, and
// "again" opens turn 2.
TEST(GroupsTest, RunsOfModelOutput) {
  testsupport::TempDir dir;
  auto p = ParseLines(
      dir,
      {
          Assistant("r0", Text("early"), Usage(1, 0, 0, 0), "claude-haiku-4-5"),
          UserText("go"),
          Assistant("r1", Text("a"), Usage(1, 2, 3, 4), "claude-opus-4-7"),
          Assistant(
              "r2",
              R"([{"type":"thinking","thinking":"t"},{"type":"tool_use","id":"x","name":"Bash","input":{}}])",
              Usage(10, 0, 0, 0), "claude-sonnet-4-6"),
          Assistant("r3", Text("no model"), "", ""),
          R"({"type":"system","subtype":"compact_boundary"})",
          Assistant("r4", Text("after"), "", "claude-opus-4-7"),
          UserText("<task-notification><status>completed</status></task-notification>"),
          UserText("again"),
      });
  std::vector<model::SemanticGroup> g = p->Groups();
  struct Want {
    std::string kind;
    std::int64_t turn;
    std::string model;
    std::size_t events;
    std::int64_t delta;
  } want[] = {
      {"assistant", 0, "claude-haiku-4-5", 1, 1},
      {"user", 1, "", 1, 0},
      {"assistant", 1, "claude-sonnet-4-6", 4, 20},
      {"system", 1, "", 1, 0},
      {"assistant", 1, "claude-opus-4-7", 1, 0},
      {"task", 1, "", 1, 0},
      {"user", 2, "", 1, 0},
  };
  ASSERT_EQ(g.size(), std::size(want));
  for (std::size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i].kind, want[i].kind) << i;
    EXPECT_EQ(g[i].turn_index, want[i].turn) << i;
    EXPECT_EQ(g[i].model, want[i].model) << i;
    EXPECT_EQ(g[i].events.size(), want[i].events) << i;
    EXPECT_EQ(g[i].token_delta, want[i].delta) << i;
  }
  // Groups share the tool records with the parser.
  EXPECT_EQ(g[2].events[2].tool, p->Events()[4].tool);
}

class SliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lines_ = {
        Assistant("r0", Text("prologue")),  // line 1
        UserText("first"),                  // line 2
        Assistant("r1", Text("a")),         // line 3
        Assistant("r2", Text("b")),         // line 4
        UserText("second"),                 // line 5
        Assistant("r3", Text("c")),         // line 6
        UserText("third"),                  // line 7
        Assistant("r4", Text("d")),         // line 8
    };
    for (const std::string& l : lines_) {
      starts_.push_back(total_);
      // The +1 counts the newline Join appends after every line, so each start is the sum of the
      // earlier line lengths plus their newlines.
      total_ += static_cast<std::int64_t>(l.size()) + 1;
    }
    parser_ = ParseLines(dir_, lines_);
  }

  testsupport::TempDir dir_;
  std::vector<std::string> lines_;
  std::vector<std::int64_t> starts_;  // byte offset of each line
  std::int64_t total_ = 0;
  std::unique_ptr<detail::SessionParser> parser_;
};

// A turn's end_byte is the next turn's start_byte, and the last turn ends at the file size. The
// prologue line counts toward no turn's lines.
TEST_F(SliceTest, WholeSessionInOneSlice) {
  model::DetailSlice s = parser_->Slice(1, 0, 1500);
  EXPECT_FALSE(s.reset);
  EXPECT_EQ(s.base_turn_index, 0);
  EXPECT_EQ(s.base_group_index, 0);
  EXPECT_EQ(s.groups.size(), 7u);
  EXPECT_FALSE(s.has_more);
  EXPECT_EQ(s.total_turns, 3);
  EXPECT_EQ(s.total_lines, 8);
  ASSERT_EQ(s.turns.size(), 3u);
  struct {
    std::int64_t start_line, end_line, start_byte, end_byte;
  } want[] = {
      {2, 4, starts_[1], starts_[4]},
      {5, 6, starts_[4], starts_[6]},
      {7, 8, starts_[6], total_},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.turns[i].start_line, want[i].start_line) << i;
    EXPECT_EQ(s.turns[i].end_line, want[i].end_line) << i;
    EXPECT_EQ(s.turns[i].start_byte, want[i].start_byte) << i;
    EXPECT_EQ(s.turns[i].end_byte, want[i].end_byte) << i;
  }
}

TEST_F(SliceTest, Positions) {
  struct Case {
    std::string name;
    std::int64_t from_line, from_byte;
    int max_lines;
    bool reset;
    std::int64_t base_turn, base_group;
    std::size_t groups, turns;
    bool more;
  } cases[] = {
      {"first turn always fits", 1, 0, 1, false, 0, 0, 3, 1, true},
      {"two turns in five lines", 1, 0, 5, false, 0, 0, 5, 2, true},
      {"from line 0", 0, 0, 1500, false, 0, 0, 7, 3, false},
      {"second turn by line", 5, 0, 1, false, 1, 3, 2, 1, true},
      {"second turn by line and byte", 5, -1, 2, false, 1, 3, 2, 1, true},
      {"last turn", 7, -1, 1, false, 2, 5, 2, 1, false},
      {"past the last turn", 8, 0, 1500, false, 3, 7, 0, 0, false},
      {"line not at a turn start", 4, 0, 1500, true, 0, 0, 7, 3, false},
      {"byte not at the turn start", 5, 1, 1500, true, 0, 0, 7, 3, false},
  };
  for (const Case& c : cases) {
    // A negative from_byte in a row stands for the true start offset of that line.
    std::int64_t from_byte =
        c.from_byte < 0 ? starts_[static_cast<std::size_t>(c.from_line - 1)] : c.from_byte;
    model::DetailSlice s = parser_->Slice(c.from_line, from_byte, c.max_lines);
    EXPECT_EQ(s.reset, c.reset) << c.name;
    EXPECT_EQ(s.base_turn_index, c.base_turn) << c.name;
    EXPECT_EQ(s.base_group_index, c.base_group) << c.name;
    EXPECT_EQ(s.groups.size(), c.groups) << c.name;
    EXPECT_EQ(s.turns.size(), c.turns) << c.name;
    EXPECT_EQ(s.has_more, c.more) << c.name;
    EXPECT_EQ(s.total_turns, 3) << c.name;
    EXPECT_EQ(s.total_lines, 8) << c.name;
  }
}

TEST_F(SliceTest, FollowingAGrowingTranscript) {
  model::DetailSlice first = parser_->Slice(1, 0, 1500);
  const model::TurnMeta& second_to_last = first.turns[1];
  {
    std::ofstream out(dir_.str() + "/s.jsonl", std::ios::app);
    out << Assistant("r5", Text("e")) << "\n" << UserText("fourth") << "\n";
  }
  ASSERT_TRUE(parser_->Update(dir_.str() + "/s.jsonl"));
  model::DetailSlice s = parser_->Slice(second_to_last.start_line, second_to_last.start_byte, 1500);
  EXPECT_FALSE(s.reset);
  EXPECT_EQ(s.base_turn_index, 1);
  EXPECT_EQ(s.base_group_index, 3);
  ASSERT_EQ(s.turns.size(), 3u);
  EXPECT_EQ(s.turns[1].end_line, 9);  // the third turn grew by one line
  EXPECT_EQ(s.turns[2].title, "fourth");
  EXPECT_EQ(s.total_lines, 10);

  // The same position against a rewritten transcript starts over.
  testsupport::TempDir other;
  auto rewritten =
      ParseLines(other, {UserText("only"), Assistant("r1", Text("x")), Assistant("r2", Text("y")),
                         Assistant("r3", Text("z")), Assistant("r4", Text("w")), UserText("two")});
  model::DetailSlice r =
      rewritten->Slice(second_to_last.start_line, second_to_last.start_byte, 1500);
  EXPECT_TRUE(r.reset);
  EXPECT_EQ(r.base_turn_index, 0);
  EXPECT_EQ(r.turns.size(), 2u);
}

TEST(SliceNoTurnsTest, EverythingIsPrologue) {
  testsupport::TempDir dir;
  auto p = ParseLines(
      dir, {Assistant("r0", Text("a")), R"({"type":"system","subtype":"compact_boundary"})"});
  model::DetailSlice s = p->Slice(1, 0, 1500);
  EXPECT_EQ(s.groups.size(), 2u);
  EXPECT_TRUE(s.turns.empty());
  EXPECT_EQ(s.total_turns, 0);
  EXPECT_EQ(s.total_lines, 0);
  EXPECT_FALSE(s.has_more);
  EXPECT_TRUE(p->Slice(2, 0, 1500).groups.empty());
  // Lists are never null in JSON.
  EXPECT_NE(model::ToJSON(p->Slice(2, 0, 1500)).find("\"turns\":[]"), std::string::npos);
}

// The UI's loading loop: from line 1, then after the last turn while there is
// more. The pieces put together are the whole session.
void ExpectChainingRebuildsTheSession(detail::SessionParser& p, int max_lines) {
  std::vector<model::SemanticGroup> groups;
  std::vector<model::TurnMeta> turns;
  std::int64_t line = 1, byte = 0;
  // The guard bounds the loop in case has_more never clears.
  for (int guard = 0; guard < 100000; ++guard) {
    model::DetailSlice s = p.Slice(line, byte, max_lines);
    // Positions the parser itself handed out must never cause a restart.
    ASSERT_FALSE(s.reset) << "max " << max_lines;
    // Each base must equal the count gathered so far, so pieces neither overlap nor leave gaps.
    ASSERT_EQ(s.base_group_index, static_cast<std::int64_t>(groups.size()));
    ASSERT_EQ(s.base_turn_index, static_cast<std::int64_t>(turns.size()));
    groups.insert(groups.end(), s.groups.begin(), s.groups.end());
    for (model::TurnMeta t : s.turns) {
      if (!turns.empty()) {
        // Turns chain without a gap: each starts on the line after the previous one's end_line, at
        // its end_byte.
        EXPECT_EQ(t.start_line, turns.back().end_line + 1);
        EXPECT_EQ(t.start_byte, turns.back().end_byte);
      }
      turns.push_back(t);
    }
    if (!s.has_more) break;
    // The next request resumes just past the last turn received.
    line = turns.back().end_line + 1;
    byte = turns.back().end_byte;
  }
  std::vector<model::SemanticGroup> all = p.Groups();
  EXPECT_EQ(model::ToJSON(groups), model::ToJSON(all)) << "max " << max_lines;
  std::vector<model::TurnMeta> want = detail::BuildTurns(all);
  ASSERT_EQ(turns.size(), want.size());
  for (std::size_t i = 0; i < turns.size(); ++i) {
    // Positions are zeroed before comparing, because BuildTurns leaves them 0.
    turns[i].start_line = turns[i].end_line = turns[i].start_byte = turns[i].end_byte = 0;
  }
  EXPECT_EQ(model::ToJSON(turns), model::ToJSON(want)) << "max " << max_lines;
  EXPECT_EQ(p.Slice(1, 0, max_lines).total_turns, static_cast<std::int64_t>(want.size()));
}

TEST_F(SliceTest, ChainingRebuildsTheSession) {
  // Every size is tried; 0 must still make progress, because the first turn always fits.
  for (int max : {0, 1, 3, 5, 1500}) ExpectChainingRebuildsTheSession(*parser_, max);
}

// The same chaining is run over a recorded transcript from the fixtures, at a few slice sizes.
TEST(SliceChainTest, ChainingOverARealSession) {
  detail::SessionParser p;
  ASSERT_TRUE(p.Update(testsupport::SourceDir() +
                       "/tests/fixtures/real-projects/-home-dev-src-sample-app/"
                       "8bb8e8da-a049-41ed-9a5d-0c2402a26fe5.jsonl"));
  for (int max : {1, 40, 1500}) ExpectChainingRebuildsTheSession(p, max);
}

}  // namespace
