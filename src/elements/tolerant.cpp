// The lenient path reader and the value conversions shared with the simdjson
// reader.
//
// The reader walks the top-level object once. Keys are compared raw; values
// that are not wanted are skipped without decoding (strings with memchr,
// objects and arrays by counting brackets outside strings, iteratively, so
// that deep nesting cannot exhaust the stack). Broken input is read as far as
// it makes sense: junk where a key should be is stepped over, a string that
// runs to the end of the line is taken up to there, a truncated object yields
// the members before the cut. The elements of message.content are walked
// only within the extent that skipping the array would give, so reading the
// tool uses never changes where anything else of the line is found.
#include "elements/tolerant.h"

#include <cstring>
#include <limits>

#include "base/text.h"

namespace elements::internal {

namespace {

constexpr unsigned Bit(TopKey k) { return 1u << static_cast<unsigned>(k); }

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* SkipSpace(const char* p, const char* e) {
  while (p < e && IsJSONSpace(*p)) ++p;
  return p;
}

// The closing quote of a string whose content starts at p, or e when the
// string is not closed. A quote is escaped when an odd number of backslashes
// precedes it; the run of backslashes never reaches before p - 1, which is
// the opening quote.
const char* StringEnd(const char* p, const char* e) {
  const char* start = p;
  while (p < e) {
    const void* hit = std::memchr(p, '"', static_cast<std::size_t>(e - p));
    if (hit == nullptr) return e;
    const char* q = static_cast<const char*>(hit);
    const char* b = q;
    while (b > start && b[-1] == '\\') --b;
    if (((q - b) & 1) == 0) return q;
    p = q + 1;
  }
  return e;
}

// Just after the object or array that starts at p ('{' or '['), or e.
const char* SkipComposite(const char* p, const char* e) {
  std::int64_t depth = 0;
  while (p < e) {
    switch (*p) {
      case '"':
        p = StringEnd(p + 1, e);
        if (p < e) ++p;
        continue;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return p + 1;
        break;
      default:
        break;
    }
    ++p;
  }
  return e;
}

bool IsDelimiter(char c) { return c == ',' || c == '}' || c == ']' || IsJSONSpace(c); }

struct RawValue {
  enum Kind { kMissing, kString, kObject, kArray, kTrue, kFalse, kNull, kNumber, kJunk };
  Kind kind = kMissing;
  std::string_view raw;      // the value's JSON text
  std::string_view content;  // a string's bytes between its quotes
  const char* next = nullptr;
};

// The value that starts at p (p < e, not white space).
RawValue ScanValue(const char* p, const char* e) {
  RawValue v;
  const char* start = p;
  switch (*p) {
    case '"': {
      const char* q = StringEnd(p + 1, e);
      v.kind = RawValue::kString;
      v.content = std::string_view(p + 1, static_cast<std::size_t>(q - (p + 1)));
      v.next = q < e ? q + 1 : e;
      break;
    }
    case '{':
    case '[':
      v.kind = *p == '{' ? RawValue::kObject : RawValue::kArray;
      v.next = SkipComposite(p, e);
      break;
    default: {
      while (p < e && !IsDelimiter(*p)) ++p;
      v.next = p;
      std::string_view tok(start, static_cast<std::size_t>(p - start));
      if (tok.empty()) {
        v.kind = RawValue::kMissing;
      } else if (tok == "true") {
        v.kind = RawValue::kTrue;
      } else if (tok == "false") {
        v.kind = RawValue::kFalse;
      } else if (tok == "null") {
        v.kind = RawValue::kNull;
      } else if (IsJSONNumber(tok)) {
        v.kind = RawValue::kNumber;
      } else {
        v.kind = RawValue::kJunk;
      }
      break;
    }
  }
  v.raw = TrimRightJSONSpace(std::string_view(start, static_cast<std::size_t>(v.next - start)));
  return v;
}

std::string_view TextOf(const RawValue& v, std::string& buf) {
  switch (v.kind) {
    case RawValue::kMissing:
    case RawValue::kNull:
      return {};
    case RawValue::kString:
      return DecodeJSONString(v.content, buf);
    default:
      return ValidUTF8(v.raw, buf);
  }
}

std::int64_t IntOf(const RawValue& v, std::string& buf) {
  switch (v.kind) {
    case RawValue::kString:
      return IntFromString(DecodeJSONString(v.content, buf));
    case RawValue::kNumber:
      return IntFromNumber(v.raw);
    case RawValue::kTrue:
      return 1;
    default:
      return 0;
  }
}

// Walks the members of the object whose '{' is just before p. For each member
// calls on(key, value_start) -> position after the value; returns the position
// after the object's '}', or e.
template <class OnMember>
const char* WalkObject(const char* p, const char* e, OnMember&& on) {
  for (;;) {
    while (p < e && (IsJSONSpace(*p) || *p == ',')) ++p;
    if (p >= e) return e;
    if (*p == '}') return p + 1;
    if (*p != '"') {  // junk where a key belongs
      ++p;
      continue;
    }
    const char* ke = StringEnd(p + 1, e);
    if (ke >= e) return e;
    std::string_view key(p + 1, static_cast<std::size_t>(ke - (p + 1)));
    p = SkipSpace(ke + 1, e);
    if (p >= e) return e;
    if (*p != ':') continue;
    p = SkipSpace(p + 1, e);
    if (p >= e) return e;
    p = on(key, p);
  }
}

// Walks the elements of the array whose '[' is just before p, up to e. For
// each element calls on(value_start) -> position after the element. Junk that
// starts no value (a stray '}') is stepped over.
template <class OnElement>
void WalkArray(const char* p, const char* e, OnElement&& on) {
  for (;;) {
    while (p < e && (IsJSONSpace(*p) || *p == ',')) ++p;
    if (p >= e || *p == ']') return;
    const char* next = on(p);
    p = next > p ? next : p + 1;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits after "\u" at s[i], or -1.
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

// Index of the first byte at or after i that needs decoding (a backslash or
// the start of an invalid UTF-8 sequence), or s.size().
std::size_t FirstUnclean(std::string_view s, std::size_t i) {
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = u[i];
    if (c < 0x80) {
      if (c == '\\') return i;
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1) return i;  // multi-byte sequences are valid only with size > 1
    i += static_cast<std::size_t>(r.size);
  }
  return i;
}

}  // namespace

namespace {

// Classifies a key given by its bytes with the in-place classifier of the
// fast reader (one table of keys for both readers): the key is copied, with
// its closing quote, into a buffer of the look-ahead's size. A key too long
// for that is none of the known ones.
template <class Key>
Key classifyCopy(std::string_view k, Key (*at)(const char*), Key none) {
  if (k.size() >= kKeyLookAhead) return none;
  char buf[kKeyLookAhead] = {};
  std::memcpy(buf, k.data(), k.size());
  buf[k.size()] = '"';
  return at(buf);
}

}  // namespace

TopKey ClassifyTop(std::string_view k) { return classifyCopy(k, ClassifyTopAt, TopKey::kNone); }
MessageKey ClassifyMessage(std::string_view k) {
  return classifyCopy(k, ClassifyMessageAt, MessageKey::kNone);
}
UsageKey ClassifyUsage(std::string_view k) {
  return classifyCopy(k, ClassifyUsageAt, UsageKey::kNone);
}
BlockKey ClassifyBlock(std::string_view k) {
  return classifyCopy(k, ClassifyBlockAt, BlockKey::kNone);
}
InputKey ClassifyInput(std::string_view k) {
  return classifyCopy(k, ClassifyInputAt, InputKey::kNone);
}

std::string_view& TopText(Line& line, TopKey k) {
  switch (k) {
    case TopKey::kType:
      return line.Type;
    case TopKey::kCWD:
      return line.CWD;
    case TopKey::kBranch:
      return line.Branch;
    case TopKey::kTimestamp:
      return line.Timestamp;
    case TopKey::kSubtype:
      return line.Subtype;
    case TopKey::kCustomTitle:
      return line.CustomTitle;
    case TopKey::kAITitle:
      return line.AITitle;
    default:
      return line.RequestID;  // kRequestID; callers pass text keys only
  }
}

std::int64_t& UsageInt(Line& line, UsageKey k) {
  switch (k) {
    case UsageKey::kInput:
      return line.Input;
    case UsageKey::kOutput:
      return line.Output;
    case UsageKey::kCacheCreation:
      return line.CacheCreation;
    default:
      return line.CacheRead;  // kCacheRead; callers pass usage keys only
  }
}

std::string_view& InputText(ToolUse& use, InputKey k) {
  switch (k) {
    case InputKey::kSkill:
      return use.Skill;
    case InputKey::kCommand:
      return use.Command;
    default:
      return use.FilePath;  // kFilePath; callers pass input keys only
  }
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

}  // namespace elements::internal

// The integer rules, declared in elements.h.
namespace elements {

std::int64_t IntFromNumber(std::string_view raw) {
  // The common case, token counts: up to 18 digits without a leading zero
  // cannot overflow.
  if (!raw.empty() && raw.size() <= 18 && (raw[0] != '0' || raw.size() == 1)) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '9'; ++i) v = v * 10 + (raw[i] - '0');
    if (i == raw.size()) return static_cast<std::int64_t>(v);
  }
  if (!internal::IsJSONNumber(raw)) return 0;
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

std::int64_t IntFromString(std::string_view s) { return IntFromNumber(s); }

}  // namespace elements

namespace elements::internal {

std::string_view TrimRightJSONSpace(std::string_view s) {
  while (!s.empty() && IsJSONSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view ValidUTF8(std::string_view s, std::string& buf) {
  std::size_t i = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    if (u[i] < 0x80) {
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1) break;
    i += static_cast<std::size_t>(r.size);
  }
  if (i == s.size()) return s;
  buf.assign(s.substr(0, i));
  while (i < s.size()) {
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1 && u[i] >= 0x80) {
      base::AppendRune(buf, base::kReplacementChar);
    } else {
      buf.append(s.substr(i, static_cast<std::size_t>(r.size)));
    }
    i += static_cast<std::size_t>(r.size);
  }
  return buf;
}

std::string_view DecodeJSONString(std::string_view s, std::string& buf) {
  std::size_t i = FirstUnclean(s, 0);
  if (i == s.size()) return s;
  buf.assign(s.substr(0, i));
  while (i < s.size()) {
    std::size_t clean_end = FirstUnclean(s, i);
    buf.append(s.substr(i, clean_end - i));
    i = clean_end;
    if (i >= s.size()) break;
    if (s[i] != '\\') {  // an invalid byte
      base::AppendRune(buf, base::kReplacementChar);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) {  // a lone backslash at the end of a cut string
      base::AppendRune(buf, base::kReplacementChar);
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
        base::AppendRune(buf, base::kReplacementChar);
        ++i;
        continue;
    }
    long cp = Hex4(s, i + 2);
    if (cp < 0) {  // "\u" without four hex digits: as an invalid escape
      base::AppendRune(buf, base::kReplacementChar);
      ++i;
      continue;
    }
    i += 6;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      long lo = -1;
      if (i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u') lo = Hex4(s, i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        i += 6;
      } else {
        cp = base::kReplacementChar;  // unpaired high surrogate
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = base::kReplacementChar;  // unpaired low surrogate
    }
    base::AppendRune(buf, static_cast<char32_t>(cp));
  }
  return buf;
}

std::string& TolerantReader::toolBuf() {
  if (tool_bufs_used_ == tool_bufs_.size()) tool_bufs_.emplace_back();
  return tool_bufs_[tool_bufs_used_++];
}

void TolerantReader::readToolUses(const char* p, const char* end) {
  // A text that needed no decoding views the line and gives its buffer back.
  auto text = [this](const RawValue& v) {
    std::string& buf = toolBuf();
    std::string_view t = TextOf(v, buf);
    if (t.data() != buf.data()) --tool_bufs_used_;
    return t;
  };
  WalkArray(p + 1, end, [&](const char* v) -> const char* {
    if (*v != '{') return ScanValue(v, end).next;
    ToolUse use;
    std::string_view type;
    unsigned seen = 0;
    auto on_block = [&](std::string_view key, const char* fv) -> const char* {
      BlockKey k = ClassifyBlock(key);
      unsigned bit = 1u << static_cast<unsigned>(k);
      if (k == BlockKey::kNone || (seen & bit)) return ScanValue(fv, end).next;
      seen |= bit;
      if (k == BlockKey::kInput) {
        if (*fv != '{') return ScanValue(fv, end).next;
        unsigned seen_input = 0;
        return WalkObject(fv + 1, end, [&](std::string_view ikey, const char* iv) -> const char* {
          InputKey ik = ClassifyInput(ikey);
          unsigned ibit = 1u << static_cast<unsigned>(ik);
          RawValue val = ScanValue(iv, end);
          if (ik != InputKey::kNone && !(seen_input & ibit)) {
            seen_input |= ibit;
            InputText(use, ik) = text(val);
          }
          return val.next;
        });
      }
      RawValue val = ScanValue(fv, end);
      if (k == BlockKey::kType) {
        type = TextOf(val, bufs_[12]);
      } else {
        use.Name = text(val);
      }
      return val.next;
    };
    const char* next = WalkObject(v + 1, end, on_block);
    if (type == kToolUseType) uses_.push_back(use);
    return next;
  });
}

Line TolerantReader::Read(std::string_view line) {
  Line out;
  uses_.clear();
  tool_bufs_used_ = 0;
  const char* p = line.data();
  const char* e = p + line.size();
  p = SkipSpace(p, e);
  if (e - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p = SkipSpace(p + 3, e);
  if (p >= e || *p != '{') return out;

  std::string& num_buf = bufs_[11];
  unsigned seen_top = 0;
  unsigned seen_msg = 0;
  unsigned seen_usage = 0;

  auto on_usage = [&](std::string_view key, const char* v) -> const char* {
    UsageKey k = ClassifyUsage(key);
    RawValue val = ScanValue(v, e);
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k != UsageKey::kNone && !(seen_usage & bit)) {
      seen_usage |= bit;
      UsageInt(out, k) = IntOf(val, num_buf);
    }
    return val.next;
  };

  auto on_message = [&](std::string_view key, const char* v) -> const char* {
    MessageKey k = ClassifyMessage(key);
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == MessageKey::kNone || (seen_msg & bit)) return ScanValue(v, e).next;
    seen_msg |= bit;
    if (k == MessageKey::kUsage && *v == '{') {
      out.HasUsage = true;
      return WalkObject(v + 1, e, on_usage);
    }
    RawValue val = ScanValue(v, e);
    switch (k) {
      case MessageKey::kModel:
        out.Model = TextOf(val, bufs_[8]);
        break;
      case MessageKey::kID:
        out.MessageID = TextOf(val, bufs_[9]);
        break;
      case MessageKey::kUsage:
        out.HasUsage = val.kind != RawValue::kMissing && val.kind != RawValue::kNull;
        break;
      case MessageKey::kContent:
        if (val.kind == RawValue::kString) {
          out.ContentIsString = true;
          out.ContentString = DecodeJSONString(val.content, bufs_[10]);
        } else if (val.kind == RawValue::kArray) {
          // Within the extent found above, so that however broken the blocks
          // are, reading them moves nothing else of the line.
          readToolUses(v, val.next);
        }
        break;
      default:
        break;
    }
    return val.next;
  };

  auto on_top = [&](std::string_view key, const char* v) -> const char* {
    TopKey k = ClassifyTop(key);
    if (k == TopKey::kNone || (seen_top & Bit(k))) return ScanValue(v, e).next;
    seen_top |= Bit(k);
    if (k == TopKey::kMessage) {
      if (*v == '{') return WalkObject(v + 1, e, on_message);
      return ScanValue(v, e).next;
    }
    RawValue val = ScanValue(v, e);
    if (k == TopKey::kDuration) {
      out.HasDuration = val.kind != RawValue::kMissing;
      out.DurationMs = IntOf(val, num_buf);
    } else {
      TopText(out, k) = TextOf(val, bufs_[static_cast<unsigned>(k)]);
    }
    return val.next;
  };

  WalkObject(p + 1, e, on_top);
  out.ToolUses = uses_;
  return out;
}

}  // namespace elements::internal
