#include "base/json_text.h"

#include <limits>

#include "base/text.h"

namespace base {

namespace {

// Index of the first byte at or after i that needs decoding (a backslash or
// the start of an invalid UTF-8 sequence), or s.size().
std::size_t firstUnclean(std::string_view s, std::size_t i) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = u[i];
    if (c < 0x80) {
      if (c == '\\') return i;
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    if (r.size == 1) return i;  // multi-byte sequences are valid only with size > 1
    i += static_cast<std::size_t>(r.size);
  }
  return i;
}

// The code unit of a \uXXXX escape at s[i] ('\\'), or -1.
long escapedUnit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  return Hex4(s, i + 2);
}

const char* skipSpace(const char* p, const char* e) {
  while (p < e && IsJSONSpace(*p)) ++p;
  return p;
}

// Just after the string whose opening quote is at p, or null when the string
// is not closed or breaks the grammar (a control byte, a bad escape).
const char* scanString(const char* p, const char* e) {
  for (++p; p < e; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    if (c != '\\') continue;
    if (++p >= e) return nullptr;
    switch (*p) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        break;
      case 'u':
        if (Hex4(std::string_view(p + 1, static_cast<std::size_t>(e - (p + 1))), 0) < 0) {
          return nullptr;
        }
        p += 4;
        break;
      default:
        return nullptr;
    }
  }
  return nullptr;
}

// Just after the scalar (number or literal) that starts at p, or null.
const char* scanScalar(const char* p, const char* e) {
  const char* start = p;
  while (p < e && ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || *p == '-' ||
                   *p == '+' || *p == '.' || *p == 'E')) {
    ++p;
  }
  std::string_view tok(start, static_cast<std::size_t>(p - start));
  if (tok == "true" || tok == "false" || tok == "null" || IsJSONNumber(tok)) return p;
  return nullptr;
}

}  // namespace

std::string_view TrimRightJSONSpace(std::string_view s) {
  while (!s.empty() && IsJSONSpace(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

long Hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int d = HexDigit(s[i + k]);
    if (d < 0) return -1;
    v = v << 4 | d;
  }
  return v;
}

bool IsJSONNumber(std::string_view s) {
  std::size_t i = 0, n = s.size();
  auto digit = [&](std::size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (i < n && s[i] == '-') ++i;
  if (!digit(i)) return false;
  if (s[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

std::int64_t JSONIntegerPart(std::string_view raw) {
  // The common case, token counts: up to 18 digits without a leading zero
  // cannot overflow.
  if (!raw.empty() && raw.size() <= 18 && (raw[0] != '0' || raw.size() == 1)) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) v = v * 10 + (raw[i] - '0');
    if (i == raw.size()) return static_cast<std::int64_t>(v);
  }
  if (!IsJSONNumber(raw)) return 0;
  bool neg = raw[0] == '-';
  std::size_t i = neg ? 1 : 0;
  std::size_t int_begin = i;
  while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') ++i;
  std::string_view int_digits = raw.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < raw.size() && raw[i] == '.') {
    std::size_t f = ++i;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') ++i;
    frac_digits = raw.substr(f, i - f);
  }
  // The exponent, clamped: anything beyond ±100000 is far outside int64 anyway.
  std::int64_t exp = 0;
  if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (raw[i] == '+' || raw[i] == '-') eneg = raw[i++] == '-';
    for (; i < raw.size(); ++i) {
      if (exp < 100000) exp = exp * 10 + (raw[i] - '0');
    }
    if (eneg) exp = -exp;
  }
  // Digits of int_digits + frac_digits with the decimal point after `point`
  // of them; the integer part is the first `point` digits (zeros beyond).
  std::int64_t point = static_cast<std::int64_t>(int_digits.size()) + exp;
  if (point <= 0) return 0;
  const std::uint64_t limit =
      neg ? std::uint64_t{1} << 63
          : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  bool saturated = false;
  for (std::int64_t k = 0; k < point && !saturated; ++k) {
    auto idx = static_cast<std::size_t>(k);
    char c = idx < int_digits.size()                        ? int_digits[idx]
             : idx - int_digits.size() < frac_digits.size() ? frac_digits[idx - int_digits.size()]
                                                            : '0';
    if (idx >= int_digits.size() + frac_digits.size() && v == 0) break;  // zeros stay zero
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (limit - d) / 10) {
      saturated = true;
    } else {
      v = v * 10 + d;
    }
  }
  if (saturated) v = limit;
  if (neg) {
    if (v == std::uint64_t{1} << 63) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(v);
  }
  return static_cast<std::int64_t>(v);
}

std::string_view ValidUTF8(std::string_view s, std::string& buf) {
  std::size_t i = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    if (u[i] < 0x80) {
      ++i;
      continue;
    }
    Rune r = DecodeRune(s, i);
    if (r.size == 1) break;
    i += static_cast<std::size_t>(r.size);
  }
  if (i == s.size()) return s;
  buf.assign(s.substr(0, i));
  while (i < s.size()) {
    Rune r = DecodeRune(s, i);
    if (r.size == 1 && u[i] >= 0x80) {
      AppendRune(buf, kReplacementChar);
    } else {
      buf.append(s.substr(i, static_cast<std::size_t>(r.size)));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return buf;
}

std::string_view AsciiJSON(std::string_view json, std::string& buf) {
  const auto* u = reinterpret_cast<const unsigned char*>(json.data());
  std::size_t i = 0;
  while (i < json.size() && u[i] < 0x80) ++i;
  if (i == json.size()) return json;
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&buf](unsigned v) {
    const char esc[6] = {'\\', 'u', kHex[(v >> 12) & 15], kHex[(v >> 8) & 15], kHex[(v >> 4) & 15], kHex[v & 15]};
    buf.append(esc, 6);
  };
  buf.clear();
  buf.reserve(json.size() + json.size() / 8);
  buf.append(json.substr(0, i));
  while (i < json.size()) {
    std::size_t run = i;
    while (run < json.size() && u[run] < 0x80) ++run;
    buf.append(json.substr(i, run - i));
    i = run;
    if (i == json.size()) break;
    Rune r = DecodeRune(json, i);
    const auto cp = static_cast<unsigned>(r.value);
    if (cp > 0xFFFF) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
    i += static_cast<std::size_t>(r.size);
  }
  return buf;
}

std::string_view DecodeJSONString(std::string_view s, std::string& buf) {
  std::size_t i = firstUnclean(s, 0);
  if (i == s.size()) return s;
  buf.assign(s.substr(0, i));
  while (i < s.size()) {
    std::size_t clean_end = firstUnclean(s, i);
    buf.append(s.substr(i, clean_end - i));
    i = clean_end;
    if (i >= s.size()) break;
    if (s[i] != '\\') {  // an invalid byte
      AppendRune(buf, kReplacementChar);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {  // a lone backslash at the end of a cut string
      AppendRune(buf, kReplacementChar);
      break;
    }
    char x = s[i + 1];
    switch (x) {
      case '"':
      case '\\':
      case '/':
        buf += x;
        i += 2;
        continue;
      case 'b':
        buf += '\b';
        i += 2;
        continue;
      case 'f':
        buf += '\f';
        i += 2;
        continue;
      case 'n':
        buf += '\n';
        i += 2;
        continue;
      case 'r':
        buf += '\r';
        i += 2;
        continue;
      case 't':
        buf += '\t';
        i += 2;
        continue;
      case 'u':
        break;
      default:  // an invalid escape: the backslash becomes U+FFFD
        AppendRune(buf, kReplacementChar);
        ++i;
        continue;
    }
    long cp = Hex4(s, i + 2);
    if (cp < 0) {  // "\u" without four hex digits: as an invalid escape
      AppendRune(buf, kReplacementChar);
      ++i;
      continue;
    }
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long lo = escapedUnit(s, i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 6;
      } else {
        cp = kReplacementChar;  // unpaired high surrogate
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = kReplacementChar;  // unpaired low surrogate
    }
    AppendRune(buf, static_cast<char32_t>(cp));
  }
  return buf;
}

std::string RepairJSONText(std::string_view text) {
  std::string s = ToValidUTF8(text);
  if (s.find("\\u") == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    long u = escapedUnit(s, i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      long low = escapedUnit(s, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(s, i, 12);
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += "\\ufffd";
      i += 6;
    } else {
      // Any other escape, including an escaped backslash, stays as it is.
      out.append(s, i, 2);
      i += 2;
    }
  }
  return out;
}

bool IsJSONValue(std::string_view s) {
  const char* p = s.data();
  const char* const e = p + s.size();
  // The open containers, innermost last: '{' or '['. A string, not the call
  // stack, so that nesting of any depth is read.
  std::string open;
  p = skipSpace(p, e);
  for (;;) {
    // A value starts at p.
    if (p >= e) return false;
    if (*p == '{' || *p == '[') {
      const char close = *p == '{' ? '}' : ']';
      p = skipSpace(p + 1, e);
      if (p < e && *p == close) {
        ++p;
      } else {
        open += close == '}' ? '{' : '[';
        if (close == '}') {  // the first key
          if (p >= e || *p != '"' || (p = scanString(p, e)) == nullptr) return false;
          p = skipSpace(p, e);
          if (p >= e || *p != ':') return false;
          p = skipSpace(p + 1, e);
        }
        continue;
      }
    } else if (*p == '"') {
      if ((p = scanString(p, e)) == nullptr) return false;
    } else if ((p = scanScalar(p, e)) == nullptr) {
      return false;
    }
    // After a value: close containers until a comma starts the next value.
    for (;;) {
      p = skipSpace(p, e);
      if (open.empty()) return p == e;
      if (p >= e) return false;
      const bool in_object = open.back() == '{';
      if (*p == (in_object ? '}' : ']')) {
        open.pop_back();
        ++p;
        continue;
      }
      if (*p != ',') return false;
      p = skipSpace(p + 1, e);
      if (in_object) {
        if (p >= e || *p != '"' || (p = scanString(p, e)) == nullptr) return false;
        p = skipSpace(p, e);
        if (p >= e || *p != ':') return false;
        p = skipSpace(p + 1, e);
      }
      break;
    }
  }
}

bool CanParseInPlace(std::string_view line, std::size_t padding, std::size_t need) {
  return padding >= need && padding > 0 && IsJSONSpace(line.data()[line.size()]);
}

std::size_t CopyPadded(std::string& buf, std::string_view text, std::size_t need) {
  buf.assign(text);
  buf.append(need, ' ');
  return text.size();
}

}  // namespace base
