/*
 * Tests SessionParser::Update, which reads a JSONL transcript from where the previous call stopped
 * and builds events, turn starts and groups. The cases cover what each record kind makes, and how
 * model usage is counted once per request even when its lines span updates. They also check that
 * tool results reach their calls, and that line and byte bookkeeping works with blank lines and an
 * unfinished last line. Missing, shrunk and rewritten files are covered. Reading in arbitrary
 * pieces must equal one pass, and malformed or huge lines must not stop the reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "detail/detail.h"
#include "lines.h"
#include "support/temp_dir.h"

namespace {

using namespace detail_test;

// The temporary directory outlives the parser that reads from it. status keeps the result of the
// first Update so each case can assert on it.
struct Parsed {
  testsupport::TempDir dir;
  std::string path;
  detail::SessionParser parser;
  base::Status status;
};

std::unique_ptr<Parsed> Parse(const std::string& content) {
  auto p = std::make_unique<Parsed>();
  p->path = p->dir.Write("s.jsonl", content);
  p->status = p->parser.Update(p->path);
  return p;
}

using UsageArr = std::array<std::int64_t, 4>;

// One entry per event, with nullopt where an event carries no usage, so both the figures and their
// position are checked.
std::vector<std::optional<UsageArr>> Usages(const std::vector<model::Event>& events) {
  std::vector<std::optional<UsageArr>> out;
  for (const model::Event& e : events) {
    if (e.usage) {
      out.push_back(
          UsageArr{e.usage->input, e.usage->output, e.usage->cache_creation, e.usage->cache_read});
    } else {
      out.push_back(std::nullopt);
    }
  }
  return out;
}

// A model request is its message.id, else its requestId; a line with neither
// stands alone. Its usage rides on the first event made after its first line
// with usage, at the figures of its last line.
TEST(ParserTest, UsageCountsOncePerRequest) {
  const UsageArr u1{1, 2, 3, 4};
  const UsageArr u2{10, 20, 30, 40};
  // sum is u1 plus u2 element by element; grown is the last line's figures of msg_1.
  const UsageArr sum{11, 22, 33, 44};
  const UsageArr grown{6, 116, 200, 3000};
  // Cases traced. With an empty text r1 makes no event, so its usage waits and is added to r2's:
  // 1+10 and so on gives sum. In "two requests interleaved", msg_a's event finally shows its last
  // line's figures, (1,2,3,4), which is u1. In the last case, r1's third line replaces r1's
  // earlier figures on event "a", so it shows u2.
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::optional<UsageArr>> want;
  } cases[] = {
      {"one response over three lines",
       {Assistant("r1", Text("a"), Usage(1, 2, 3, 4)),
        Assistant("r1", Text("b"), Usage(1, 2, 3, 4)),
        Assistant("r1", Text("c"), Usage(1, 2, 3, 4))},
       {u1, std::nullopt, std::nullopt}},
      {"usage waits for the next event and adds up",
       {Assistant("r1", Text(""), Usage(1, 2, 3, 4)),
        Assistant("r2", Text("b"), Usage(10, 20, 30, 40))},
       {sum}},
      {"pending usage skips user events",
       {Assistant("r1", R"([{"type":"thinking","thinking":""}])", Usage(1, 2, 3, 4)),
        UserText("question"), Assistant("r2", Text("answer"))},
       {std::nullopt, u1}},
      {"a uuid names no request: each line stands alone",
       {Assistant("", Text("a"), Usage(1, 2, 3, 4), "m", "2026-01-01T10:00:01Z", "u1"),
        Assistant("", Text("b"), Usage(1, 2, 3, 4), "m", "2026-01-01T10:00:01Z", "u1"),
        Assistant("", Text("c"), Usage(10, 20, 30, 40), "m", "2026-01-01T10:00:01Z", "u2")},
       {u1, u1, u2}},
      {"usage without any key counts on every line",
       {Assistant("", Text("a"), Usage(1, 2, 3, 4)), Assistant("", Text("b"), Usage(1, 2, 3, 4))},
       {u1, u1}},
      {"output grows over three lines: the first event has the last figures",
       {Response("msg_1", "r1", Text("a"), Usage(6, 1, 200, 3000)),
        Response("msg_1", "r1", Text("b"), Usage(6, 15, 200, 3000)),
        Response("msg_1", "r1", Text("c"), Usage(6, 116, 200, 3000))},
       {grown, std::nullopt, std::nullopt}},
      {"a message without requestId over three lines",
       {Response("msg_1", "", Text("a"), Usage(6, 1, 200, 3000)),
        Response("msg_1", "", Text("b"), Usage(6, 2, 200, 3000)),
        Response("msg_1", "", Text("c"), Usage(6, 116, 200, 3000))},
       {grown, std::nullopt, std::nullopt}},
      {"two requests interleaved",
       {Response("msg_a", "r1", Text("a"), Usage(1, 1, 3, 4)),
        Response("msg_b", "r2", Text("b"), Usage(10, 1, 30, 40)),
        Response("msg_a", "r1", Text("c"), Usage(1, 2, 3, 4)),
        Response("msg_b", "r2", Text("d"), Usage(10, 20, 30, 40))},
       {u1, u2, std::nullopt, std::nullopt}},
      {"a request still waiting for its event takes its later figures",
       {Response("msg_1", "r1", Text(""), Usage(1, 1, 3, 4)),
        Response("msg_1", "r1", Text("a"), Usage(1, 2, 3, 4))},
       {u1}},
      {"a request seen without usage counts when its usage comes",
       {Assistant("r1", Text("a")), Assistant("r1", Text("b"), Usage(1, 2, 3, 4))},
       {std::nullopt, u1}},
      {"the key is the request id, not the line: its last line counts",
       {Assistant("r1", Text("a"), Usage(1, 2, 3, 4)),
        Assistant("r2", Text("b"), Usage(10, 20, 30, 40)),
        Assistant("r1", Text("c"), Usage(10, 20, 30, 40))},
       {u2, u2, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto p = Parse(Join(c.lines));
    ASSERT_TRUE(p->status) << c.name;
    EXPECT_EQ(Usages(p->parser.Events()), c.want) << c.name;
  }
}

// Collects each turn's assistant_tokens, in order.
std::vector<std::int64_t> TurnTokens(const model::DetailSlice& s) {
  std::vector<std::int64_t> out;
  for (const model::TurnMeta& t : s.turns) out.push_back(t.assistant_tokens);
  return out;
}

// A request whose later lines arrive in a later update: the event that
// carries its usage, its group and its turn take the final figures, and a
// browser that follows the transcript (asking again from the second-to-last
// turn it holds) receives them, as a one-pass parse of the whole file gives
// them.
TEST(ParserTest, LaterLinesOfARequestCorrectItInTheNextUpdate) {
  // The worked sums are these. 6+1+200+3000=3207 grows to 6+116+200+3000=3322. An empty text makes
  // no event, so the count is 0 until the next line gives 6+30=36. In the third case turn 2 goes
  // from 10+1=11 to 10+40=50, and the new turn has 5+5=10.
  struct Case {
    std::string name;
    std::vector<std::string> first, second;
    std::vector<std::int64_t> before;  // turn tokens after the first update
    std::vector<std::int64_t> after;   // from the second-to-last held turn on
  } cases[] = {
      {"the final line in the next update",
       {UserText("q"), Response("msg_1", "r1", Text("a"), Usage(6, 1, 200, 3000))},
       {Response("msg_1", "r1", Text("b"), Usage(6, 116, 200, 3000))},
       {3207},
       {3322}},
      {"a message without requestId, still waiting for its event",
       {UserText("q"), Response("msg_1", "", Text(""), Usage(6, 1, 0, 0))},
       {Response("msg_1", "", Text("a"), Usage(6, 30, 0, 0))},
       {0},
       {36}},
      {"the second-to-last turn is corrected",
       {UserText("q0"), Response("msg_0", "r0", Text("a"), Usage(1, 1, 0, 0)), UserText("q1"),
        Response("msg_1", "r1", Text("b"), Usage(10, 1, 0, 0))},
       {Response("msg_1", "r1", Text("c"), Usage(10, 40, 0, 0)), UserText("q2"),
        Response("msg_2", "r2", Text("d"), Usage(5, 5, 0, 0))},
       {2, 11},
       {2, 50, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    std::string path = dir.Write("s.jsonl", Join(c.first));
    detail::SessionParser p;
    ASSERT_TRUE(p.Update(path));
    model::DetailSlice held = p.Slice(1, 0, 1500);
    EXPECT_EQ(TurnTokens(held), c.before);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << Join(c.second);
    }
    ASSERT_TRUE(p.Update(path));
    std::int64_t from_line = 1, from_byte = 0;
    if (held.turns.size() >= 2) {
      const model::TurnMeta& t = held.turns[held.turns.size() - 2];
      from_line = t.start_line;
      from_byte = t.start_byte;
    }
    model::DetailSlice next = p.Slice(from_line, from_byte, 1500);
    EXPECT_FALSE(next.reset);
    EXPECT_EQ(TurnTokens(next), c.after);

    // A fresh parser reading the finished file in one pass must give the same slice, JSON for
    // JSON.
    detail::SessionParser whole;
    ASSERT_TRUE(whole.Update(path));
    model::DetailSlice want = whole.Slice(from_line, from_byte, 1500);
    EXPECT_EQ(model::ToJSON(next), model::ToJSON(want));
  }
}

// Only kind and text are compared. operator<< lets gtest print a mismatch readably.
struct Ev {
  std::string kind, text;
  bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) { return os << e.kind << ":" << e.text; }

std::vector<Ev> Kinds(const std::vector<model::Event>& events) {
  std::vector<Ev> out;
  for (const model::Event& e : events) out.push_back({e.kind, e.text});
  return out;
}

// Typed text is trimmed. Meta records and skill bodies make nothing, and a slash command shows its
// name and arguments. A task notification makes a task event without starting a turn; a stopped
// one with no result makes nothing. A teammate message drops the whole text, and pure wrappers
// drop too. Bash output joins its command with a newline, but only right after a bash-input;
// local-command output stands alone. Of the system-like records only compact_boundary makes an
// event, and an image block is skipped.
TEST(ParserTest, WhatEachRecordMakes) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<Ev> want;
    std::size_t turns;
  } cases[] = {
      {"typed text", {UserText("  hello\n")}, {{"user", "hello"}}, 1},
      {"meta text", {UserText("x", "2026-01-01T10:00:00Z", R"(,"isMeta":true)")}, {}, 0},
      {"skill body", {UserText("Base directory for this skill: /s\n\n# Skill")}, {}, 0},
      {"slash command",
       {UserText("<command-name>/clear</command-name>\n<command-message>clear</command-message>\n"
                 "<command-args></command-args>")},
       {{"user", "/clear"}},
       1},
      {"slash command with arguments",
       {UserText("<command-message>r</command-message><command-name>/review</command-name>"
                 "<command-args>42</command-args>")},
       {{"user", "/review 42"}},
       1},
      {"task notification",
       {UserText("<task-notification><status>completed</status><summary>Done</summary>"
                 "</task-notification>")},
       {{"task", "✅ Done"}},
       0},
      {"stopped notification without result",
       {UserText("<task-notification><status>stopped</status></task-notification>")},
       {},
       0},
      {"teammate message",
       {UserText("note <teammate-message from=\"a\">hi</teammate-message>")},
       {},
       0},
      {"only wrappers", {UserText("<system-reminder>r</system-reminder>")}, {}, 0},
      {"bash output joins its command",
       {UserText("<bash-input>ls</bash-input>"),
        UserText("<bash-stdout>a.txt</bash-stdout><bash-stderr></bash-stderr>")},
       {{"user",
         "<bash-input>ls</bash-input>\n<bash-stdout>a.txt</bash-stdout><bash-stderr></"
         "bash-stderr>"}},
       1},
      {"local command output stands alone",
       {UserText("<bash-input>ls</bash-input>"),
        UserText("<local-command-stdout>done</local-command-stdout>")},
       {{"user", "<bash-input>ls</bash-input>"},
        {"user", "<local-command-stdout>done</local-command-stdout>"}},
       2},
      {"bash output after plain text is its own message",
       {UserText("hi"), UserText("<bash-stdout>a</bash-stdout>")},
       {{"user", "hi"}, {"user", "<bash-stdout>a</bash-stdout>"}},
       2},
      {"system records",
       {R"({"type":"system","subtype":"compact_boundary","timestamp":"2026-01-01T10:00:00Z"})",
        R"({"type":"system","subtype":"turn_duration","durationMs":5})",
        R"({"type":"attachment","attachment":{"type":"x"}})",
        R"({"type":"custom-title","customTitle":"t"})"},
       {{"compact_boundary", ""}},
       0},
      {"assistant blocks",
       {Assistant("r1",
                  R"([{"type":"thinking","thinking":"hmm"},{"type":"text","text":"ok"},)"
                  R"({"type":"image"},{"type":"tool_use","id":"t1","name":"Bash","input":{}}])")},
       {{"thinking", "hmm"}, {"assistant", "ok"}, {"tool_call", ""}},
       0},
  };
  for (const Case& c : cases) {
    auto p = Parse(Join(c.lines));
    ASSERT_TRUE(p->status) << c.name;
    EXPECT_EQ(Kinds(p->parser.Events()), c.want) << c.name;
    EXPECT_EQ(p->parser.TurnStarts().size(), c.turns) << c.name;
  }
}

// A timestamp's offset and fractional seconds survive to RFC3339 as written. An unparsable time
// becomes zero, and user events carry no model.
TEST(ParserTest, EventsCarryTimeModelAndSystem) {
  auto p = Parse(Join({
      R"({"type":"system","subtype":"compact_boundary","timestamp":"2026-01-01T10:00:00+02:00"})",
      Assistant("r1", Text("a"), "", "claude-sonnet-4-6", "2026-01-01T10:00:05.5Z"),
      UserText("q", "not a time"),
  }));
  const auto& ev = p->parser.Events();
  ASSERT_EQ(ev.size(), 3u);
  ASSERT_TRUE(ev[0].system.has_value());
  EXPECT_EQ(ev[0].system->subtype, "compact_boundary");
  EXPECT_EQ(ev[0].timestamp.RFC3339(), "2026-01-01T10:00:00+02:00");
  EXPECT_EQ(ev[1].model, "claude-sonnet-4-6");
  EXPECT_EQ(ev[1].timestamp.RFC3339(), "2026-01-01T10:00:05.5Z");
  EXPECT_TRUE(ev[2].timestamp.IsZero());
  EXPECT_EQ(ev[2].model, "");
}

// Of the four result lines only "wait" makes an event, so there are 3 calls plus one user event.
// The error content string is stored quoted, as JSON text. The unknown id answers nothing.
TEST(ParserTest, ToolResultsReachTheirCalls) {
  auto p = Parse(Join({
      Assistant("r1", R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},)"
                      R"({"type":"tool_use","id":"t2","name":"Read","input":{}},)"
                      R"({"type":"tool_use","id":"t3","name":"Grep","input":{}}])"),
      // The record-level result wins over the block's content.
      UserBlocks(R"([{"type":"tool_result","tool_use_id":"t1","content":"a.txt"}])",
                 R"({"stdout":"a.txt","stderr":""})"),
      UserBlocks(
          R"([{"type":"tool_result","tool_use_id":"t2","is_error":true,"content":"Error: missing"}])"),
      // Typed text beside a result: the result is not applied.
      UserBlocks(
          R"([{"type":"text","text":"wait"},{"type":"tool_result","tool_use_id":"t3","content":"x"}])"),
      UserBlocks(R"([{"type":"tool_result","tool_use_id":"nobody","content":"x"}])"),
  }));
  const auto& ev = p->parser.Events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].tool->result, R"({"stdout":"a.txt","stderr":""})");
  EXPECT_FALSE(ev[0].tool->is_error);
  EXPECT_EQ(ev[1].tool->result, R"("Error: missing")");
  EXPECT_TRUE(ev[1].tool->is_error);
  EXPECT_EQ(ev[2].tool->result, "");
  EXPECT_EQ(ev[3].kind, "user");
  EXPECT_EQ(ev[3].text, "wait");
}

TEST(ParserTest, LinesBytesAndTheUnfinishedLastLine) {
  testsupport::TempDir dir;
  // Blank lines advance bytes but not line numbers.
  std::string first = UserText("one");
  std::string content = "\n  \n" + first + "\n\t\n" + UserText("two") + "\n";
  std::string path = dir.Write("s.jsonl", content);
  detail::SessionParser p;
  ASSERT_TRUE(p.Update(path));
  ASSERT_EQ(p.TurnStarts().size(), 2u);
  EXPECT_EQ(p.TurnStarts()[0].line, 1);
  EXPECT_EQ(p.TurnStarts()[0].byte, 4);
  EXPECT_EQ(p.TurnStarts()[1].line, 2);
  EXPECT_EQ(p.TurnStarts()[1].byte, static_cast<std::int64_t>(4 + first.size() + 1 + 2));
  EXPECT_EQ(p.Lines(), 2);
  EXPECT_EQ(p.Offset(), static_cast<std::int64_t>(content.size()));

  // A line still being written waits for its newline.
  std::string third = UserText("three");
  {
    std::ofstream out(path, std::ios::app);
    out << third;
  }
  // With no newline the third line is not read, and Offset stays at the end of the last complete
  // line.
  ASSERT_TRUE(p.Update(path));
  EXPECT_EQ(p.Events().size(), 2u);
  EXPECT_EQ(p.Offset(), static_cast<std::int64_t>(content.size()));
  {
    std::ofstream out(path, std::ios::app);
    out << "\r\n";
  }
  ASSERT_TRUE(p.Update(path));
  ASSERT_EQ(p.Events().size(), 3u);
  EXPECT_EQ(p.Events()[2].text, "three");
  EXPECT_EQ(p.TurnStarts().back().line, 3);
  EXPECT_EQ(p.TurnStarts().back().byte, static_cast<std::int64_t>(content.size()));
  // The "\r\n" completes the line, and the text comes out as "three". Offset moves past both
  // bytes.
  EXPECT_EQ(p.Offset(), static_cast<std::int64_t>(content.size() + third.size() + 2));
}

// A missing file fails and reads nothing. A shrunk file succeeds with nothing new, so offset and
// events stay as they were.
TEST(ParserTest, FileErrorsAndRewrites) {
  testsupport::TempDir dir;
  detail::SessionParser p;
  base::Status st = p.Update(dir.str() + "/missing.jsonl");
  EXPECT_FALSE(st);
  EXPECT_EQ(p.Offset(), 0);
  EXPECT_TRUE(p.Events().empty());

  std::string path =
      dir.Write("s.jsonl", Join({UserText("one long first message"), UserText("two")}));
  ASSERT_TRUE(p.Update(path));
  std::int64_t offset = p.Offset();

  // Shrunk: nothing to read past the end.
  dir.Write("s.jsonl", Join({UserText("x")}));
  EXPECT_TRUE(p.Update(path));
  EXPECT_EQ(p.Offset(), offset);
  EXPECT_EQ(p.Events().size(), 2u);

  // Replaced by something longer: the parser lands mid-line, skips the
  // broken remainder and goes on; it never crashes (its owner rebuilds it).
  dir.Write("s.jsonl", Join({UserText(std::string(200, 'z')), UserText("after")}));
  EXPECT_TRUE(p.Update(path));
  ASSERT_EQ(p.Events().size(), 3u);
  EXPECT_EQ(p.Events()[2].text, "after");
}

// Reading a transcript in pieces, with cuts anywhere (mid-line included),
// gives exactly what one pass gives.
void ExpectPiecewiseEqualsWhole(const std::string& content, unsigned seed, int cuts) {
  testsupport::TempDir dir;
  std::string whole_path = dir.Write("whole.jsonl", content);
  detail::SessionParser whole;
  ASSERT_TRUE(whole.Update(whole_path));
  std::string want = Dump(whole);

  // A fixed seed makes each run's cuts repeatable. Cuts may repeat or fall at 0, which gives empty
  // appends.
  std::mt19937 rng(seed);
  std::vector<std::size_t> points;
  std::uniform_int_distribution<std::size_t> pick(0, content.size());
  for (int i = 0; i < cuts; ++i) points.push_back(pick(rng));
  std::sort(points.begin(), points.end());
  // The final point makes sure the whole content is written before comparing.
  points.push_back(content.size());

  std::string path = dir.Write("piece.jsonl", "");
  detail::SessionParser pieces;
  std::size_t done = 0;
  for (std::size_t cut : points) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(content.data() + done, static_cast<std::streamsize>(cut - done));
    }
    done = cut;
    ASSERT_TRUE(pieces.Update(path));
    // Grouping between passes must not disturb later passes.
    if (cut % 3 == 0) (void)pieces.Slice(1, 0, 50);
  }
  EXPECT_EQ(Dump(pieces), want) << "seed " << seed;

  // The same in passes of a few bytes each (so lines longer than a pass
  // too): either stopping after every pass and going on with a new call, or
  // going through in one call.
  detail::SessionParser steps;
  // Each pass reads 1 to 97 bytes, depending on the seed, and even seeds stop after every pass.
  const std::int64_t step = 1 + static_cast<std::int64_t>(seed % 97);
  const bool stop_each_pass = seed % 2 == 0;
  for (std::size_t calls = 0;; ++calls) {
    // The outer result must succeed. Its value tells whether the call stopped early, and false
    // means the file was read to the end.
    auto stopped = steps.UpdateUntil(whole_path, step, [&] { return stop_each_pass; });
    ASSERT_TRUE(stopped);
    if (!*stopped) break;
    // More calls than there are bytes means a call made no progress.
    ASSERT_LE(calls, content.size()) << "no progress";
  }
  EXPECT_EQ(Dump(steps), want) << "seed " << seed << ", passes of " << step << " bytes";
}

TEST(ParserTest, PiecewiseEqualsWholeOnAHandwrittenTranscript) {
  // The transcript mixes a summary record, a request split over two lines, a blank line, a
  // non-JSON line and an assistant line with no key.
  std::string content = Join({
      R"({"type":"summary","summary":"s"})",
      Assistant("r0", Text("before any prompt"), Usage(1, 1, 1, 1)),
      UserText("<bash-input>ls</bash-input>", "2026-01-01T10:00:00Z"),
      UserText("<bash-stdout>a</bash-stdout>", "2026-01-01T10:00:01Z"),
      UserText("please fix it", "2026-01-01T10:00:02Z"),
      Assistant("r1", R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}])",
                Usage(5, 6, 7, 8)),
      Assistant("r1", Text(""), Usage(5, 6, 7, 8)),
      "",
      UserBlocks(R"([{"type":"tool_result","tool_use_id":"t1","content":"ok"}])",
                 R"({"stdout":"ok"})"),
      "not json at all",
      R"({"type":"system","subtype":"compact_boundary","timestamp":"2026-01-01T10:05:00Z"})",
      Assistant("r2", Text("done \u00e9"), Usage(1, 2, 3, 4), "claude-sonnet-4-6"),
      UserText("<task-notification><status>failed</status><result>{\"a\":1}</result></"
               "task-notification>"),
      UserText("thanks"),
      Assistant("", Text("bye"), Usage(9, 9, 9, 9)),
  });
  // The whole parse also leaves this unterminated line unread, so both sides agree.
  content += UserText("unfinished");  // no newline: never read
  for (unsigned seed = 1; seed <= 20; ++seed) ExpectPiecewiseEqualsWhole(content, seed, 8);
}

// Sessions come from the fixture generator and need python3. The files are sorted so each gets a
// fixed seed, starting at 101.
TEST(ParserTest, PiecewiseEqualsWholeOnGeneratedTranscripts) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not available";
  testsupport::TempDir dir;
  std::string cmd = "python3 " + testsupport::SourceDir() + "/tests/fixtures/gen.py --out " +
                    dir.str() + "/p --sessions 30 --seed detail-pieces --long-line-mb 1 --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> files;
  for (const auto& project : std::filesystem::directory_iterator(dir.path() / "p")) {
    if (!project.is_directory()) continue;
    for (const auto& f : std::filesystem::directory_iterator(project.path())) {
      if (f.is_regular_file() && f.path().extension() == ".jsonl")
        files.push_back(f.path().string());
    }
  }
  ASSERT_GE(files.size(), 30u);
  std::sort(files.begin(), files.end());
  unsigned seed = 100;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    ExpectPiecewiseEqualsWhole(testsupport::ReadFile(f), ++seed, 12);
  }
}

// Every prefix of each sample, from empty to complete, goes on its own line, so truncated JSON of
// every length is met. Then come odd lines: NUL bytes, invalid UTF-8, lone surrogates, JSON that
// is not an object, 1000-deep nesting and a byte-order mark. The last line must still be read.
TEST(ParserTest, HostileLinesNeverCrash) {
  std::vector<std::string> samples = {
      Assistant(
          "r1",
          R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"text","text":"é😀"}])",
          Usage(1, 2, 3, 4)),
      UserBlocks(
          R"([{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":[{"type":"text","text":"x"}]}])",
          R"({"status":"teammate_spawned","name":"bob"})"),
      UserText(
          "<task-notification><status>completed</status><result>[1,{\"a\":\"\\ud83d\"}]</result>"),
      R"({"type":"system","subtype":"compact_boundary","timestamp":"2026-01-01T10:00:00Z"})",
  };
  std::string content;
  for (const std::string& s : samples) {
    for (std::size_t n = 0; n <= s.size(); ++n) content += s.substr(0, n) + "\n";
  }
  const std::string weird[] = {
      std::string("\0\0\0", 3),
      std::string("{\"type\":\"user\",\"message\":{\"content\":\"a\0b\"}}", 42),
      "{\"type\":\"user\",\"message\":{\"content\":\"bad \xFF\xFE \xC0\xAF \xE2\x82 \xED\xA0\x80 "
      "\x80 end\"}}",
      "{\"type\":\"user\",\"message\":{\"content\":\"lone \\ud83d surrogate\"}}",
      "{\"type\":\"assistant\",\"requestId\":\"\xFF\",\"message\":{\"content\":[{\"type\":\"text\","
      "\"text\":\"\\udc00\"}]}}",
      "[1,2,3]",
      "\"just a string\"",
      "42",
      "null",
      "true",
      "[]",
      "[{\"type\":\"user\"}]",
      "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"x\"}}}",
      "{\"type\":{\"nested\":true}}",
      "{\"message\":[]}",
      "{}",
      "{\"type\":\"user\",\"message\":{\"content\":[[[[[[]]]]]]}}",
      std::string(1000, '['),
      std::string(1000, '{'),
      "\xEF\xBB\xBF{\"type\":\"user\"}",
  };
  for (const std::string& w : weird) content += w + "\n";
  content += UserText("still alive") + "\n";

  auto p = Parse(content);
  ASSERT_TRUE(p->status);
  ASSERT_FALSE(p->parser.Events().empty());
  EXPECT_EQ(p->parser.Events().back().text, "still alive");
  // The repaired lines are read: invalid bytes and lone surrogates as U+FFFD.
  bool saw_bad = false, saw_lone = false;
  for (const model::Event& e : p->parser.Events()) {
    saw_bad |= e.text ==
               "bad \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD "
               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD end";
    saw_lone |= e.text == "lone \xEF\xBF\xBD surrogate";
  }
  EXPECT_TRUE(saw_bad);
  EXPECT_TRUE(saw_lone);
  // Grouping and slicing over whatever came out work too.
  auto slice = p->parser.Slice(1, 0, 10);
  EXPECT_GE(slice.total_turns, 1);
  (void)p->parser.Groups();
}

// The 40 MiB string sits inside one tool result line. The result is the record-level object, so
// its size adds 13 for the wrapping `{"stdout":"` and `"}`. The result line makes no event, which
// leaves 2.
TEST(ParserTest, AFortyMegabyteLineIsRead) {
  std::string big(40 << 20, 'x');
  auto p = Parse(Join({
      Assistant("r1", R"([{"type":"tool_use","id":"t1","name":"Bash","input":{}}])"),
      UserBlocks(R"([{"type":"tool_result","tool_use_id":"t1","content":"see below"}])",
                 R"({"stdout":")" + big + R"("})"),
      UserText("next"),
  }));
  ASSERT_TRUE(p->status);
  ASSERT_EQ(p->parser.Events().size(), 2u);
  EXPECT_EQ(p->parser.Events()[0].tool->result.size(), big.size() + 13);
  EXPECT_EQ(p->parser.Events()[1].text, "next");
}

}  // namespace
