/*
 * Tests for UTF-8 text helpers. `DecodeRune` reports one replacement character of size 1 for any
 * invalid start, so callers advance a single byte. Trimming, lowercasing, counting and repair are
 * built on that decoding.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, DecodeRuneMarksInvalidBytesAsOneReplacement) {
  struct {
    std::string in;
    char32_t value;
    int size;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00e9', 2},
      {"\xE2\x82\xAC", U'\u20ac', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xFF", base::kReplacementChar, 1},
      {"\xC0\xAF", base::kReplacementChar, 1},      // overlong
      {"\xE2\x82", base::kReplacementChar, 1},      // truncated
      {"\xED\xA0\x80", base::kReplacementChar, 1},  // encoded surrogate
      {"\x80", base::kReplacementChar, 1},
  };
  for (const auto& c : cases) {
    auto r = base::DecodeRune(c.in, 0);
    EXPECT_EQ(r.value, c.value) << c.in;
    EXPECT_EQ(r.size, c.size) << c.in;
  }
}

TEST(TextTest, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(base::TrimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(base::TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");  // NBSP, ideographic space
  EXPECT_EQ(base::TrimSpace("\xE2\x80\xA8y\xE2\x80\x89"), "y");
  // `TrimSpace` leaves an invalid byte as it is, while `ToLower` below replaces one.
  EXPECT_EQ(base::TrimSpace("x\xFF"), "x\xFF");  // an invalid byte is not space
  EXPECT_EQ(base::TrimSpace(" \t "), "");
}

TEST(TextTest, ToLowerHandlesUnicodeAndInvalidBytes) {
  EXPECT_EQ(base::ToLower("X-SONNET-4"), "x-sonnet-4");
  EXPECT_EQ(base::ToLower("\xC3\x89t\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉtÉ
  EXPECT_EQ(base::ToLower("\xCE\xA3"), "\xCF\x83");                     // Σ -> σ
  // The invalid byte comes out as the three-byte U+FFFD.
  EXPECT_EQ(base::ToLower("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(TextTest, RuneCountAndValidUTF8) {
  // The invalid last byte counts as one rune: h, é and 0xFF make three.
  EXPECT_EQ(base::RuneCount("h\xC3\xA9\xFF"), 3u);
  EXPECT_EQ(base::ToValidUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
