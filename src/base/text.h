// UTF-8 and Unicode helpers shared by every module: decoding with invalid
// bytes as U+FFFD, Unicode white space, Unicode lower case. Invalid UTF-8
// never fails; an invalid byte counts as one code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Rune {
  char32_t value;  // kReplacementChar for an invalid byte
  int size;        // bytes taken, 1 for an invalid byte
};

// Decodes the code point that starts at s[i] (i < s.size()). Surrogates,
// overlong forms and values above U+10FFFF are invalid.
Rune DecodeRune(std::string_view s, std::size_t i);

// Appends the UTF-8 encoding of r (surrogates and out-of-range values as U+FFFD).
void AppendRune(std::string& out, char32_t r);

// True for Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the
// separators of category Z.
bool IsSpace(char32_t r);

// The text without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// Unicode simple lower case of every code point; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);

// Number of code points (an invalid byte counts as one).
std::size_t RuneCount(std::string_view s);

// The text with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace base
