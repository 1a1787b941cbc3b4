// Command tags, text clean-up, truncation and the vote winner.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "elements/elements.h"
#include "elements/internal.h"
#include "line_testing.h"

namespace {

using elements_test::Quote;

// The value runs from the end of the first opening tag, which may carry attributes, to the next
// closing tag or the end of the text. An opening tag without ">" yields "". A closing tag before
// any opening tag is skipped.
TEST(CommandTest, ExtractTag) {
  const struct {
    std::string_view text, tag, want;
  } cases[] = {
      {"<command-name>/clear</command-name>", "command-name", "/clear"},
      {"x <command-name>/clear</command-name> y", "command-name", "/clear"},
      {"no tags here", "command-name", ""},
      {"<command-name", "command-name", ""},
      {"<command-args>foo bar", "command-args", "foo bar"},
      {"<t a=\"1\">v</t>", "t", "v"},
      {"<t>a</t><t>b</t>", "t", "a"},
      {"<t></t>", "t", ""},
      // A plain prefix search: a longer tag name that starts with the tag matches.
      {"<command-name-x>y</command-name>", "command-name", "y"},
      {"</t><t>z", "t", "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elements::ExtractTag(c.text, c.tag), c.want) << Quote(c.text) << " tag " << c.tag;
  }
}

// Name and args are trimmed of Unicode spaces such as U+00A0 and U+3000. They are joined by one
// space only when args is non-empty. found is false when the name is missing or blank, even if
// args exist.
TEST(CommandTest, SlashCommand) {
  const struct {
    std::string_view text;
    bool found;
    std::string_view command;
  } cases[] = {
      {"<command-name>/clear</command-name>\n<command-message>clear</command-message>\n"
       "<command-args></command-args>",
       true, "/clear"},
      {"<command-name>/clear</command-name>\n<command-message>clear</command-message>\n"
       "<command-args>foo</command-args>",
       true, "/clear foo"},
      {"<command-name> /model\u00a0</command-name><command-args>\u3000 opus 4 \n</command-args>",
       true, "/model opus 4"},
      {"<command-name>/help</command-name>", true, "/help"},
      {"<command-name>  </command-name><command-args>x</command-args>", false, ""},
      {"<command-args>x</command-args>", false, ""},
      {"just text", false, ""},
  };
  for (const auto& c : cases) {
    elements::SlashCommandResult got = elements::SlashCommand(c.text);
    EXPECT_EQ(got.found, c.found) << Quote(c.text);
    EXPECT_EQ(got.command, c.command) << Quote(c.text);
  }
}

// Each pair is removed from an opening tag to the first closing tag after it. With nesting, the
// inner "</x>" ends the pair and "3</x>b" remains. A closing tag with no opening tag before it is
// left alone.
TEST(CommandTest, StripTag) {
  const struct {
    std::string_view text, tag, want;
  } cases[] = {
      {"a<x>b</x>c", "x", "ac"},
      {"a<x>1</x>b<x>2</x>c", "x", "abc"},
      {"a<x>1</x>b<x>2", "x", "ab"},  // no closing tag: cut at the opening one
      {"plain", "x", "plain"},
      {"a<x>1<x>2</x>3</x>b", "x", "a3</x>b"},
      {"<xy>1</x>2", "x", "2"},  // prefix match, as in ExtractTag
      // Removing one pair joins "<" and "x>…" into a new opening tag.
      {"<<x>y</x>x>z</x>!", "x", "!"},
      {"</x>a", "x", "</x>a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elements::stripTag(c.text, c.tag), c.want) << Quote(c.text) << " tag " << c.tag;
  }
}

// Command wrappers and system reminders are removed without collapsing the spaces around them, so
// "Fix it  please" keeps two. The result is trimmed of Unicode whitespace.
TEST(CommandTest, CleanUserText) {
  const struct {
    std::string_view text, want;
  } cases[] = {
      {"<command-message>clear</command-message>\n<command-name>/clear</command-name>\n"
       "<command-args></command-args>",
       ""},
      {"Fix it <system-reminder>note</system-reminder> please", "Fix it  please"},
      {"<system-reminder>only a reminder</system-reminder>", ""},
      {"Hello <system-reminder>never closed\nmore", "Hello"},
      {"\u00a0\u3000 hello \t\n", "hello"},
      {"<bash-input>ls</bash-input>", "<bash-input>ls</bash-input>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elements::cleanUserText(c.text), c.want) << Quote(c.text);
  }
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The text is trimmed first, then cut to n code points with U+2026 appended when it is longer, and
// the cut is trimmed again. An invalid byte counts as one code point and becomes U+FFFD only when
// a cut happens. With n = 0, non-empty text gives just "…". Text that is all whitespace gives "".
TEST(CommandTest, TruncateCountsCodePoints) {
  const struct {
    std::string text;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"  abc  ", 80, "abc"},
      {Repeat("a", 80), 80, Repeat("a", 80)},
      {Repeat("a", 81), 80, Repeat("a", 80) + "\u2026"},
      {Repeat("\u754c", 100), 80, Repeat("\u754c", 80) + "\u2026"},
      {Repeat("\U0001F600", 5), 3, Repeat("\U0001F600", 3) + "\u2026"},
      {"e\u0301e\u0301", 3, "e\u0301e\u2026"},  // code points, not characters
      {"abc def", 4, "abc\u2026"},              // the cut is trimmed again
      {"abc\u3000def", 4, "abc\u2026"},
      {"   abcdef", 3, "abc\u2026"},  // counted after trimming
      {"ab\xff"
       "cd",
       3, "ab\uFFFD\u2026"},
      {"ab\xff", 3, "ab\xff"},  // not cut: returned as it is
      {"abc", 0, "\u2026"},
      {"", 0, ""},
      {" \u00a0 ", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elements::truncate(c.text, c.n), c.want) << Quote(c.text) << " n=" << c.n;
  }
}

// The key with the most votes wins, and ties go to the smallest key by byte order, so "B" beats
// "a" and "c". The fallback is used only when the map is empty, even against a zero count.
TEST(CommandTest, ModeTakesMostVotesThenSmallestKey) {
  using Votes = elements::VoteMap;
  const struct {
    Votes votes;
    std::string_view fallback, want;
  } cases[] = {
      {{}, "fb", "fb"},
      {{}, "", ""},
      {{{"/b", 3}, {"/a", 3}, {"/c", 1}}, "fb", "/a"},
      {{{"/z", 5}, {"/a", 1}}, "fb", "/z"},
      {{{"/b", 0}}, "/a", "/b"},  // any entry beats the fallback
      {{{"b", 2}, {"a", 1}, {"c", 2}, {"B", 2}}, "", "B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elements::mode(c.votes, c.fallback), c.want) << "fallback " << c.fallback;
  }
}

}  // namespace
