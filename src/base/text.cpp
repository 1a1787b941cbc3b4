/*
 * Decodes and encodes UTF-8 one code point at a time, and builds trimming, lowercasing, counting
 * and repair on top of that. DecodeRune is the shared primitive. Every invalid or truncated
 * sequence comes back from it as U+FFFD with size 1, so callers step past one bad byte and can
 * tell it from a real U+FFFD by the size. AppendRune writes the inverse and turns values that have
 * no UTF-8 form into U+FFFD.
 */
#include "base/text.h"

#include <utf8proc.h>

namespace base {

Rune DecodeRune(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  // Requires i < s.size(), since p[0] is read before any length check.
  std::size_t n = s.size() - i;
  unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1};
  // Bytes 0x80 to 0xC1 are continuation bytes or leads of overlong two-byte forms, so they never
  // start a valid sequence.
  if (c0 < 0xC2) return {kReplacementChar, 1};
  auto cont = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  if (c0 < 0xE0) {
    if (!cont(1)) return {kReplacementChar, 1};
    return {static_cast<char32_t>((c0 & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  }
  if (c0 < 0xF0) {
    if (!cont(1) || !cont(2)) return {kReplacementChar, 1};
    char32_t r = (c0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    // Rejects overlong three-byte forms and encoded surrogates; for example, E0 80 80 decodes to 0
    // and fails.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {kReplacementChar, 1};
    return {r, 3};
  }
  // Leads above 0xF4 would start values beyond U+10FFFF.
  if (c0 < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kReplacementChar, 1};
    char32_t r = (c0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    if (r < 0x10000 || r > 0x10FFFF) return {kReplacementChar, 1};
    return {r, 4};
  }
  return {kReplacementChar, 1};
}

void AppendRune(std::string& out, char32_t r) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as U+FFFD.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    Rune r = DecodeRune(s, i);
    if (!IsSpace(r.value)) break;
    i += static_cast<std::size_t>(r.size);
  }
  return s.substr(i);
}

std::string_view TrimRightSpace(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    // Backs up over at most three continuation bytes; for "a\xC3\xA9" with end 3, start settles at
    // 1 and the decoded rune is é.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    // Decoding a prefix that ends at end keeps a truncated sequence from reading bytes beyond it.
    Rune r = DecodeRune(s.substr(0, end), start);
    if (start + static_cast<std::size_t>(r.size) != end) {
      // Not a whole code point: the last byte is an invalid one, not space.
      break;
    }
    if (!IsSpace(r.value)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // ASCII is lowercased directly; other code points go through utf8proc, so an invalid byte
      // comes out as U+FFFD.
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.value))));
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // An invalid byte counts as one code point.
    i += c < 0x80 ? 1 : static_cast<std::size_t>(DecodeRune(s, i).size);
    ++n;
  }
  return n;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    // Only a one-byte result is an invalid byte; a genuine encoded U+FFFD has size 3 and is copied
    // as it is.
    if (r.value == kReplacementChar && r.size == 1) {
      AppendRune(out, kReplacementChar);
    } else {
      out.append(s.substr(i, static_cast<std::size_t>(r.size)));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return out;
}

}  // namespace base
