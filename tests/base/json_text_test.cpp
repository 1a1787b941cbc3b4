// The JSON text unit: numbers, string decoding, repair of what a strict
// parser refuses, and the standard's notion of one JSON value.
#include "base/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Saturation bounds: numbers beyond the int64 range come back as these values.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The bytes with quotes and backslashes escaped and the rest of what is not
// printable ASCII as \xNN, for failure messages.
std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The integer part is taken after the exponent is applied and is cut toward zero: "15e-1" gives 1
// and "-12.9" gives -12. Thirty digits shifted by e-20 leave the first ten digits, 1234567890, so
// mantissas far past 64 bits are handled. Any text that is not one complete JSON number gives 0.
TEST(JSONTextTest, IntegerPartOfNumbers) {
  const struct {
    std::string_view text;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"12", 12},
      {"999999999999999999", 999999999999999999},
      {"1000000000000000000", 1000000000000000000},
      {"00", 0},
      {"0123456789", 0},
      {"12.9", 12},
      {"-12.9", -12},
      {"0.999", 0},
      {"1e3", 1000},
      {"1.5e1", 15},
      {"15e-1", 1},
      {"1e-1", 0},
      {"-1.5E+2", -150},
      {"123456789012345678901234567890e-20", 1234567890},
      {"9223372036854775807", kMax},
      {"9223372036854775808", kMax},
      {"-9223372036854775808", kMin},
      {"-9223372036854775809", kMin},
      {"1e400", kMax},
      {"-1e400", kMin},
      {"1e99999999999999999999", kMax},
      {"0e99999999", 0},
      {"0.0000000001e10", 1},
      // Not JSON numbers.
      {"", 0},
      {"-", 0},
      {"abc", 0},
      {"12a", 0},
      {"+5", 0},
      {"012", 0},
      {"1.", 0},
      {".5", 0},
      {"1e", 0},
      {" 1", 0},
      {"0x10", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::JSONIntegerPart(c.text), c.want) << Quote(c.text);
  }
}

TEST(JSONTextTest, DecodesStringContent) {
  const struct {
    std::string_view raw;
    std::string_view want;
  } cases[] = {
      {"plain", "plain"},
      {R"(a\"b\\c\/d\b\f\n\r\t)", "a\"b\\c/d\b\f\n\r\t"},
      {R"(\u00e9\u6771\ud83d\ude00)", "\u00e9\u6771\U0001F600"},
      {R"(\uD83D\uDE00)", "\U0001F600"},
      {R"(\ud83d)", "\uFFFD"},
      {R"(\ud83dx)", "\uFFFDx"},
      {R"(\ud83d\u0041)", "\uFFFDA"},
      {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
      {R"(\ude00)", "\uFFFD"},
      {R"(\u12)", "\uFFFDu12"},
      {R"(\x)", "\uFFFDx"},
      {R"(end\)", "end\uFFFD"},
      {"ok \xE2\x82\xAC \xE2\x82", "ok \u20AC \uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD"},
      {"\xEF\xBF\xBD", "\uFFFD"},
  };
  // One scratch buffer serves every case. The returned view points either into it or into the
  // input.
  std::string buf;
  for (const auto& c : cases) {
    EXPECT_EQ(base::DecodeJSONString(c.raw, buf), c.want) << Quote(c.raw);
  }
  // Nothing to change: the raw bytes themselves.
  std::string_view clean = "clean \u00e9";
  // Equal data pointers show that nothing was copied when the input needed no change.
  EXPECT_EQ(base::DecodeJSONString(clean, buf).data(), clean.data());
}


TEST(JSONTextTest, RepairsWhatAStrictParserRefuses) {
  struct {
    std::string in, want;
  } cases[] = {
      {R"("\ud83d")", R"("\ufffd")"},
      {R"("\udc00x")", R"("\ufffdx")"},
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},
      {R"("\\ud83d")", R"("\\ud83d")"},
      {R"("\ud83d\n")", R"("\ufffd\n")"},
      {"\"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {R"("\u00e9")", R"("\u00e9")"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::RepairJSONText(c.in), c.want) << Quote(c.in);
}

TEST(JSONTextTest, ValidUTF8ReplacesInvalidBytesOnly) {
  std::string buf;
  std::string_view clean = "caf\u00e9 \U0001F600";
  EXPECT_EQ(base::ValidUTF8(clean, buf).data(), clean.data());
  EXPECT_EQ(base::ValidUTF8("a\xFF" "b\xE2\x82", buf), "a\uFFFD" "b\uFFFD\uFFFD");
  EXPECT_EQ(base::ValidUTF8("\xED\xA0\x80", buf), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

TEST(JSONTextTest, AsciiJSONEscapesEveryCharacterAboveAscii) {
  std::string buf;
  std::string_view ascii = R"({"a":"plain \u00e9"})";
  EXPECT_EQ(base::AsciiJSON(ascii, buf).data(), ascii.data());
  const struct {
    std::string in, want;
  } cases[] = {
      {"\"caf\u00e9\"", R"("caf\u00e9")"},
      {"\"\u4f60\u597d\"", R"("\u4f60\u597d")"},
      {"\"\U0001F600!\"", R"("\ud83d\ude00!")"},
      {"\"a\xFF" "b\xE2\x82\"", R"("a\ufffdb\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::AsciiJSON(c.in, buf), c.want) << Quote(c.in);
}

// One value by the grammar alone: what a strict parser refuses for its own
// limits (big numbers, deep nesting, lone surrogate escapes) is JSON too.
TEST(JSONTextTest, OneJSONValueByTheStandard) {
  const std::string deep = std::string(1500, '[') + std::string(1500, ']');
  const std::string deep_object = [] {
    std::string s;
    for (int i = 0; i < 1100; ++i) s += R"({"a":)";
    s += "1";
    return s + std::string(1100, '}');
  }();
  // Accepted here: duplicate keys, a lone surrogate escape, a raw 0xFF byte inside a string, and
  // nesting 1500 arrays or 1100 objects deep.
  const std::string valid[] = {
      "0", "-0", "-0.0", "1.5e-3", "123456789012345678901234567890", "1e400", "-1e-400",
      "[1e999, -0.0]", "true", "false", "null", R"("")", R"("\ud83d")", R"("\udc00\ud83d")",
      R"("a\"b\\c\/d\b\f\n\r\t\u00E9")", "\"caf\xC3\xA9\"", "\"\xFF\"", "{}", "[]", " [ ] ",
      "\t{\"a\" : [1, {\"b\": null}], \"a\": 2}\r\n", R"({"":""})", deep, deep_object,
  };
  // Only the first 60 bytes go into a failure message, which keeps the deep inputs readable.
  for (const std::string& s : valid) EXPECT_TRUE(base::IsJSONValue(s)) << Quote(s.substr(0, 60));

  // Rejected here: a leading byte-order mark, raw tabs or newlines inside strings, and a NUL byte.
  // The NUL case is built with an explicit length of 5 so the string keeps it.
  const std::string invalid[] = {
      "", " ", "01", "+1", "1.", ".5", "1e", "0x10", "NaN", "Infinity", "-", "tru", "nul",
      "True", "1 2", "[1,]", "[,1]", "[1 2]", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "{a:1}",
      "{'a':1}", "{\"a\":1", "[1", "1]", "[1]]", "{}}", "\"abc", R"("\x")", R"("\u12")",
      R"("\u12G4")", "\"a\tb\"", "\"a\nb\"", std::string("\"a\0b\"", 5), "\xEF\xBB\xBF" "1",
      "[1]x", "//1", "1\v", std::string(1500, '['), deep + "]",
  };
  for (const std::string& s : invalid) EXPECT_FALSE(base::IsJSONValue(s)) << Quote(s.substr(0, 60));
}

TEST(JSONTextTest, InPlaceOnlyBeforeALineEndWithEnoughPadding) {
  const std::string text = "{\"a\":1}\n{\"b\":2}";
  const std::string_view line(text.data(), 7);
  // 64 and 64 passes while 63 and 64 fails, so the first count must reach the second. Even 0 and 0
  // is refused.
  EXPECT_TRUE(base::CanParseInPlace(line, 64, 64));
  EXPECT_FALSE(base::CanParseInPlace(line, 63, 64));
  EXPECT_FALSE(base::CanParseInPlace(line, 0, 0));
  const std::string_view cut(text.data(), 5);  // followed by '1', not a line end
  EXPECT_FALSE(base::CanParseInPlace(cut, 64, 64));

  std::string buf;
  // `CopyPadded` returns the length of the copied text, and the buffer holds that text followed by
  // four spaces.
  EXPECT_EQ(base::CopyPadded(buf, line, 4), line.size());
  EXPECT_EQ(buf, std::string(line) + "    ");
}

}  // namespace
