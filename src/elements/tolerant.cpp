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

#include "base/json_text.h"

namespace elements::internal {

namespace {

constexpr unsigned Bit(TopKey k) { return 1u << static_cast<unsigned>(k); }

const char* SkipSpace(const char* p, const char* e) {
  while (p < e && base::IsJSONSpace(*p)) ++p;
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

bool IsDelimiter(char c) { return c == ',' || c == '}' || c == ']' || base::IsJSONSpace(c); }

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
      } else if (base::IsJSONNumber(tok)) {
        v.kind = RawValue::kNumber;
      } else {
        v.kind = RawValue::kJunk;
      }
      break;
    }
  }
  v.raw = base::TrimRightJSONSpace(std::string_view(start, static_cast<std::size_t>(v.next - start)));
  return v;
}

std::string_view TextOf(const RawValue& v, std::string& buf) {
  switch (v.kind) {
    case RawValue::kMissing:
    case RawValue::kNull:
      return {};
    case RawValue::kString:
      return base::DecodeJSONString(v.content, buf);
    default:
      return base::ValidUTF8(v.raw, buf);
  }
}

std::int64_t IntOf(const RawValue& v, std::string& buf) {
  switch (v.kind) {
    case RawValue::kString:
      return IntegerValue(ValueKind::kString, base::DecodeJSONString(v.content, buf));
    case RawValue::kNumber:
      return IntegerValue(ValueKind::kNumber, v.raw);
    case RawValue::kTrue:
      return IntegerValue(ValueKind::kTrue, {});
    default:
      return IntegerValue(ValueKind::kOther, {});
  }
}

// Walks the members of the object whose '{' is just before p. For each member
// calls on(key, value_start) -> position after the value; returns the position
// after the object's '}', or e.
template <class OnMember>
const char* WalkObject(const char* p, const char* e, OnMember&& on) {
  for (;;) {
    while (p < e && (base::IsJSONSpace(*p) || *p == ',')) ++p;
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
    while (p < e && (base::IsJSONSpace(*p) || *p == ',')) ++p;
    if (p >= e || *p == ']') return;
    const char* next = on(p);
    p = next > p ? next : p + 1;
  }
}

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
    case TopKey::kType: return line.type;
    case TopKey::kCWD: return line.cwd;
    case TopKey::kBranch: return line.branch;
    case TopKey::kTimestamp: return line.timestamp;
    case TopKey::kSubtype: return line.subtype;
    case TopKey::kCustomTitle: return line.custom_title;
    case TopKey::kAITitle: return line.ai_title;
    default: return line.request_id;  // kRequestID; callers pass text keys only
  }
}

std::int64_t& UsageInt(Line& line, UsageKey k) {
  switch (k) {
    case UsageKey::kInput: return line.input;
    case UsageKey::kOutput: return line.output;
    case UsageKey::kCacheCreation: return line.cache_creation;
    default: return line.cache_read;  // kCacheRead; callers pass usage keys only
  }
}

std::string_view& InputText(ToolUse& use, InputKey k) {
  switch (k) {
    case InputKey::kSkill: return use.skill;
    case InputKey::kCommand: return use.command;
    default: return use.file_path;  // kFilePath; callers pass input keys only
  }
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
        use.name = text(val);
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
      out.has_usage = true;
      return WalkObject(v + 1, e, on_usage);
    }
    RawValue val = ScanValue(v, e);
    switch (k) {
      case MessageKey::kModel: out.model = TextOf(val, bufs_[8]); break;
      case MessageKey::kID: out.message_id = TextOf(val, bufs_[9]); break;
      case MessageKey::kUsage:
        out.has_usage = val.kind != RawValue::kMissing && val.kind != RawValue::kNull;
        break;
      case MessageKey::kContent:
        if (val.kind == RawValue::kString) {
          out.content_is_string = true;
          out.content_string = base::DecodeJSONString(val.content, bufs_[10]);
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
      out.has_duration = val.kind != RawValue::kMissing;
      out.duration_ms = IntOf(val, num_buf);
    } else {
      TopText(out, k) = TextOf(val, bufs_[static_cast<unsigned>(k)]);
    }
    return val.next;
  };

  WalkObject(p + 1, e, on_top);
  out.tool_uses = uses_;
  return out;
}

}  // namespace elements::internal
