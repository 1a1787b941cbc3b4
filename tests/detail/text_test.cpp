/*
 * Tests the transcript text helpers: removing wrapper tags and colour escapes, mapping task
 * statuses to symbols, rendering task notifications, classifying message kinds, pretty-printing
 * JSON, one-line summaries, and pulling user text out of decoded records. Each test is a table of
 * inputs and expected outputs checked in a loop, and each input goes into the failure message. The
 * last test decodes full records with RecordDecoder, so userMessageText and contentString work on
 * parsed content rather than raw strings.
 */
#include "detail/text.h"

#include <gtest/gtest.h>

#include <string>

#include "detail/record.h"

namespace {

using namespace detail::internal;

// A system-reminder with no closing tag removes everything after it. A run of command-message,
// command-name and command-args wrappers cleans to nothing. Surrounding whitespace is trimmed
// after the tags go. bash-input is not one of the removed wrappers.
TEST(TextTest, CleanTextRemovesWrappersAndEscapes) {
  struct {
    std::string in, want;
  } cases[] = {
      {"  plain text \n", "plain text"},
      {"before<system-reminder>never closed", "before"},
      {"a<system-reminder>x</system-reminder>b<system-reminder>y</system-reminder>c", "abc"},
      {"<command-message>review</command-message>\n<command-name>/review</command-name>\n"
       "<command-args>42</command-args>",
       ""},
      {"<local-command-caveat>Caveat: ...</local-command-caveat>  hello ", "hello"},
      // A longer tag name that starts with a wrapper's name matches too.
      {"<system-reminders>a</system-reminder>b", "b"},
      {"\x1b[31merror\x1b[0m: not found", "error: not found"},
      {"\x1b[1;32mok\x1b[m done", "ok done"},
      {"\x1b]0;title\x07 kept", "\x1b]0;title\x07 kept"},  // not a CSI sequence
      {"\x1b[12", "\x1b[12"},                              // unfinished
      {"<bash-input>ls</bash-input>", "<bash-input>ls</bash-input>"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanText(c.in), c.want) << c.in;
}

// statusEmoji ignores case but does not trim, so " failed" falls back to the information symbol,
// as do empty and unknown statuses. statusText appends " · status" only when the status is
// non-empty.
TEST(TextTest, StatusSymbolsAndTexts) {
  struct {
    std::string status;
    std::string symbol;
  } cases[] = {
      {"error", "❌"},
      {"failed", "❌"},
      {"FAILED", "❌"},
      {"killed", "🚫"},
      {"canceled", "🚫"},
      {"cancelled", "🚫"},
      {"success", "✅"},
      {"completed", "✅"},
      {"Succeeded", "✅"},
      {"", "\u2139\uFE0F"},
      {" failed", "\u2139\uFE0F"},
      {"stopped", "\u2139\uFE0F"},
  };
  for (const auto& c : cases) EXPECT_EQ(statusEmoji(c.status), c.symbol) << c.status;
  EXPECT_EQ(statusText(""), "任务");
  EXPECT_EQ(statusText("completed"), "任务 · completed");
}

// The heading is the status symbol followed by the summary if there is one, otherwise statusText.
// The status is trimmed inside its tag, so " failed " gives the failure symbol. A result goes
// after a blank line: parseable JSON is pretty-printed in a json fence, text that only starts like
// JSON gets a plain fence, and other text stays unfenced. The last case has no closing
// task-notification tag and is still rendered.
TEST(TextTest, FormatTaskNotification) {
  struct {
    std::string in, want;
  } cases[] = {
      {"<task-notification><status>completed</status></task-notification>", "✅ 任务 · completed"},
      {"<task-notification><status> failed </status><summary>Build broke</summary>"
       "<result>exit 1</result></task-notification>",
       "❌ Build broke\n\nexit 1"},
      {"<task-notification><result>{\"a\":1}</result></task-notification>",
       "\u2139\uFE0F 任务\n\n```json\n{\n  \"a\": 1\n}\n```"},
      {"<task-notification><status>completed</status><result>{not "
       "json</result></task-notification>",
       "✅ 任务 · completed\n\n```\n{not json\n```"},
      {"<task-notification><status>completed</status><result>42</result></task-notification>",
       "✅ 任务 · completed\n\n```json\n42\n```"},
      {"<task-notification><result>123456789012345678901234567890</result></task-notification>",
       "\u2139\uFE0F 任务\n\n```json\n123456789012345678901234567890\n```"},
      {"<task-notification><status>stopped</status><result>still running</result>",
       "\u2139\uFE0F 任务 · stopped\n\nstill running"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatTaskNotification(c.in), c.want) << c.in;
}

// A skill document may have leading whitespace but must start with the exact phrase. A task
// notification must be the first thing after whitespace. A teammate-message tag counts anywhere in
// the text.
TEST(TextTest, Classification) {
  EXPECT_TRUE(isSkillDoc("  Base directory for this skill: /x"));
  EXPECT_FALSE(isSkillDoc("The base directory for this skill: /x"));
  EXPECT_TRUE(isTaskNotification("\n<task-notification><status>x</status>"));
  EXPECT_FALSE(isTaskNotification("see <task-notification>"));
  EXPECT_TRUE(isTeammateMessage("hi <teammate-message from=\"a\">x</teammate-message>"));
  EXPECT_FALSE(isTeammateMessage("<teammate>"));

  // A stopped notification is noise only when its status, trimmed and in any case, is exactly
  // "stopped" and its result is missing or blank. Real output or another status keeps it.
  struct {
    std::string in;
    bool noise;
  } stopped[] = {
      {"<status>stopped</status>", true},
      {"<status> Stopped </status><result> </result>", true},
      {"<status>STOPPED</status><result>partial output</result>", false},
      {"<status>stopping</status>", false},
      {"<status>completed</status>", false},
  };
  for (const auto& c : stopped) EXPECT_EQ(isStoppedNoiseNotification(c.in), c.noise) << c.in;

  // bash-input counts as a local command but not as its output. local-command-stdout counts as
  // neither.
  struct {
    std::string in;
    bool output, cmd;
  } local[] = {
      {"<bash-input>ls</bash-input>", false, true},
      {"<bash-stdout>a</bash-stdout>", true, true},
      {"<bash-stderr>a</bash-stderr>", true, true},
      {"<local-command-stderr>a</local-command-stderr>", true, true},
      {"<local-command-stdout>a</local-command-stdout>", false, false},
      {" <bash-stdout>a</bash-stdout>", false, false},  // no trimming
  };
  for (const auto& c : local) {
    EXPECT_EQ(isLocalCmdOutput(c.in), c.output) << c.in;
    EXPECT_EQ(isLocalCmd(c.in), c.cmd) << c.in;
  }
}

// Output uses two-space indents, keeps empty containers compact, and writes scalars exactly as
// given, including numbers beyond double or int64 range and a lone surrogate escape. Nesting 1025
// levels deep is accepted. Incomplete input, trailing values, empty input, bare words and single
// quotes give nullopt. looksLikeJSON checks only that the first non-space character is { or [.
TEST(TextTest, PrettyJSON) {
  struct {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {R"({"a":[1,2],"b":{}})", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"},
      {"[]", "[]"},
      {R"("s")", R"("s")"},
      {"true", "true"},
      {"null", "null"},
      {"-1.5e3", "-1.5e3"},
      {" {\"a\" : 1} ", "{\n  \"a\": 1\n}"},
      // What a strict parser refuses for its own limits is JSON all the same,
      // shown as written.
      {R"({"a":"\ud83d"})", "{\n  \"a\": \"\\ud83d\"\n}"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1e400", "1e400"},
      {"[1e999, -0.0]", "[\n  1e999,\n  -0.0\n]"},
      {std::string(1025, '[') + std::string(1025, ']'),
       [] {
         std::string s;
         // Each "[" at depth d goes on its own line indented 2*d spaces, and the outermost one has
         // no leading newline. The closing loop mirrors this. The innermost "]" follows its "["
         // directly, matching the compact "[]" rule for empty arrays.
         for (int d = 0; d < 1025; ++d) s += (d ? "\n" + std::string(2 * d, ' ') : "") + "[";
         for (int d = 1024; d >= 0; --d) s += (d < 1024 ? "\n" + std::string(2 * d, ' ') : "") + "]";
         return s;
       }()},
      {"{", std::nullopt},
      {"1 2", std::nullopt},
      {"", std::nullopt},
      {"plain words", std::nullopt},
      {"{'a':1}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(prettyJSON(c.in), c.want) << c.in;
  EXPECT_TRUE(looksLikeJSON("  [1"));
  EXPECT_TRUE(looksLikeJSON("{"));
  EXPECT_FALSE(looksLikeJSON("x{"));
}

// A bash-input becomes "$ " plus the trimmed command even without a closing tag, and
// local-command-stdout is unwrapped. Only the first line is kept. The cut keeps 80 code points: 79
// 'a' followed by "  b" keeps one space before the "…", so the cut is not trimmed again. 100 "中"
// keep 80 of them, not 80 bytes.
TEST(TextTest, Summarize) {
  struct {
    std::string in, want;
  } cases[] = {
      {"  hello  ", "hello"},
      {"<bash-input>ls -la</bash-input>", "$ ls -la"},
      {"<bash-input> git status ", "$ git status"},
      {"<local-command-stdout></local-command-stdout>", ""},
      {"<local-command-stdout>Compacted </local-command-stdout>", "Compacted"},
      {"first line  \nsecond", "first line"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(100, 'a'), std::string(80, 'a') + "…"},
      {std::string(79, 'a') + "  b", std::string(79, 'a') + " …"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(c.in), c.want) << c.in;
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "中";
  std::string want;
  for (int i = 0; i < 80; ++i) want += "中";
  EXPECT_EQ(summarize(chinese), want + "…");
}

// Non-empty text blocks are joined with "\n", and other block types are skipped. found is false
// when no text block exists (tool_result only, image, null), but a string content counts as found
// even when it is empty. contentString has a value only when content is a JSON string, which the
// check reads from the leading quote.
TEST(TextTest, UserMessageText) {
  struct {
    std::string content;
    std::string text;
    bool found;
  } cases[] = {
      {R"("")", "", true},
      {R"("typed")", "typed", true},
      {R"([{"type":"text","text":"a"},{"type":"text","text":""},{"type":"tool_result","content":"x"},{"type":"text","text":"b"}])",
       "a\nb", true},
      {R"([{"type":"tool_result","tool_use_id":"t","content":"x"}])", "", false},
      {R"([{"type":"image"}])", "", false},
      {R"(null)", "", false},
  };
  RecordDecoder d;
  for (const auto& c : cases) {
    // Wraps each content value in the smallest user record the decoder accepts.
    std::string line = R"({"type":"user","message":{"content":)" + c.content + "}}";
    const Record* r = d.Decode(line);
    ASSERT_NE(r, nullptr) << line;
    MessageText t = userMessageText(*r);
    EXPECT_EQ(t.text, c.text) << line;
    EXPECT_EQ(t.found, c.found) << line;
    EXPECT_EQ(contentString(*r).has_value(), c.content.front() == '"') << line;
  }
}

}  // namespace
