// Reading a Line: simdjson On-Demand first, the lenient reader (tolerant.cpp)
// when that fails.
//
// The fast reader walks the top-level object's members once, comparing raw
// keys, and descends only into "message", "message.usage" and the blocks of
// "message.content" (with their "input"). Unwanted values are skipped by the
// iterator without being decoded; a string that a field takes is viewed in
// place, and copied and unescaped only when it holds an escape. It refuses
// (and the lenient reader takes the line) whenever simdjson reports an error,
// for example invalid UTF-8 anywhere in the line or an unpaired surrogate
// escape in a wanted string, and also for scalar tokens that are not exactly
// JSON (simdjson does not check skipped or raw tokens), so that both readers
// give the same Line for every valid line.
#include "elements/elements.h"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "elements/tolerant.h"

namespace elements {

namespace internal {

namespace od = simdjson::ondemand;

// The raw-key classifiers, the one table of each set of keys, with internal
// linkage so that they inline into the reader; the Classify*At functions
// below export them to the tolerant reader and to tests.
namespace {

// Whether the raw key at k is `want`: its bytes, then the closing quote.
template <std::size_t N>
bool KeyIs(const char* k, const char (&want)[N]) {
  static_assert(N <= kKeyLookAhead, "keys are compared within the look-ahead");
  return std::memcmp(k, want, N - 1) == 0 && k[N - 1] == '"';
}

[[gnu::always_inline]] inline TopKey TopKeyAt(const char* k) {
  switch (k[0]) {
    case 't':
      if (KeyIs(k, "type")) return TopKey::kType;
      if (KeyIs(k, "timestamp")) return TopKey::kTimestamp;
      break;
    case 'c':
      if (KeyIs(k, "cwd")) return TopKey::kCWD;
      if (KeyIs(k, "customTitle")) return TopKey::kCustomTitle;
      break;
    case 'g':
      if (KeyIs(k, "gitBranch")) return TopKey::kBranch;
      break;
    case 's':
      if (KeyIs(k, "subtype")) return TopKey::kSubtype;
      break;
    case 'a':
      if (KeyIs(k, "aiTitle")) return TopKey::kAITitle;
      break;
    case 'r':
      if (KeyIs(k, "requestId")) return TopKey::kRequestID;
      break;
    case 'd':
      if (KeyIs(k, "durationMs")) return TopKey::kDuration;
      break;
    case 'm':
      if (KeyIs(k, "message")) return TopKey::kMessage;
      break;
    default:
      break;
  }
  return TopKey::kNone;
}

[[gnu::always_inline]] inline MessageKey MessageKeyAt(const char* k) {
  if (KeyIs(k, "model")) return MessageKey::kModel;
  if (KeyIs(k, "id")) return MessageKey::kID;
  if (KeyIs(k, "usage")) return MessageKey::kUsage;
  if (KeyIs(k, "content")) return MessageKey::kContent;
  return MessageKey::kNone;
}

[[gnu::always_inline]] inline UsageKey UsageKeyAt(const char* k) {
  if (KeyIs(k, "input_tokens")) return UsageKey::kInput;
  if (KeyIs(k, "output_tokens")) return UsageKey::kOutput;
  if (KeyIs(k, "cache_creation_input_tokens")) return UsageKey::kCacheCreation;
  if (KeyIs(k, "cache_read_input_tokens")) return UsageKey::kCacheRead;
  return UsageKey::kNone;
}

[[gnu::always_inline]] inline BlockKey BlockKeyAt(const char* k) {
  if (KeyIs(k, "type")) return BlockKey::kType;
  if (KeyIs(k, "name")) return BlockKey::kName;
  if (KeyIs(k, "input")) return BlockKey::kInput;
  return BlockKey::kNone;
}

[[gnu::always_inline]] inline InputKey InputKeyAt(const char* k) {
  if (KeyIs(k, "skill")) return InputKey::kSkill;
  if (KeyIs(k, "command")) return InputKey::kCommand;
  if (KeyIs(k, "file_path")) return InputKey::kFilePath;
  return InputKey::kNone;
}

}  // namespace

TopKey ClassifyTopAt(const char* k) { return TopKeyAt(k); }
MessageKey ClassifyMessageAt(const char* k) { return MessageKeyAt(k); }
UsageKey ClassifyUsageAt(const char* k) { return UsageKeyAt(k); }
BlockKey ClassifyBlockAt(const char* k) { return BlockKeyAt(k); }
InputKey ClassifyInputAt(const char* k) { return InputKeyAt(k); }

static_assert(kKeyLookAhead <= simdjson::SIMDJSON_PADDING,
              "a key's look-ahead stays within the line's padding");

struct FastReader::State {
  od::parser parser{kMaxFastLine};
  std::vector<ToolUse> uses;  // the current line's tool uses
};

namespace {

constexpr unsigned Bit(TopKey k) { return 1u << static_cast<unsigned>(k); }

// The field of an iteration step that holds no error, used in place: copying
// it out costs a store-forwarding stall per member. The step is the loop's
// own variable, never a const object.
od::field& Field(simdjson::simdjson_result<od::field>& step) {
  return const_cast<od::field&>(step.value_unsafe());
}

// The raw key bytes start just after the key's opening quote; the line's
// padding makes the look-ahead of the Classify*At functions safe.
const char* KeyAt(const od::field& f) { return f.key().raw(); }

// A string value. One without escapes is its raw bytes, in place: stage 1 has
// validated the UTF-8 of the whole line and refused it for any unescaped
// control character. Others are decoded by simdjson, which refuses what is
// not exactly JSON.
bool ReadString(od::value& v, std::string_view& out) {
  std::string_view tok = base::TrimRightJSONSpace(v.raw_json_token());
  if (tok.size() >= 2 && tok.front() == '"' && tok.back() == '"') {
    std::string_view raw = tok.substr(1, tok.size() - 2);
    if (std::memchr(raw.data(), '\\', raw.size()) == nullptr) {
      out = raw;
      return true;
    }
  }
  return !v.get_string().get(out);
}

bool IsNull(od::value& v) {
  bool null = false;
  return !v.is_null().get(null) && null;
}

// A number's or boolean's token, or empty when it is not exactly JSON.
std::string_view ScalarToken(od::value& v, od::json_type t) {
  std::string_view tok = base::TrimRightJSONSpace(v.raw_json_token());
  if (t == od::json_type::number) return base::IsJSONNumber(tok) ? tok : std::string_view();
  if (t == od::json_type::boolean)
    return tok == "true" || tok == "false" ? tok : std::string_view();
  return {};
}

bool ReadText(od::value& v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  switch (t) {
    case od::json_type::string:
      return ReadString(v, out);
    case od::json_type::null:
      out = {};
      return IsNull(v);
    case od::json_type::number:
    case od::json_type::boolean:
      out = ScalarToken(v, t);
      return !out.empty();
    case od::json_type::object: {
      od::object o;
      if (v.get_object().get(o) || o.raw_json().get(out)) return false;
      out = base::TrimRightJSONSpace(out);
      return true;
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a) || a.raw_json().get(out)) return false;
      out = base::TrimRightJSONSpace(out);
      return true;
    }
  }
  return false;
}

bool ReadInt(od::value& v, std::int64_t& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  switch (t) {
    case od::json_type::string: {
      std::string_view s;
      if (!ReadString(v, s)) return false;
      out = IntegerValue(ValueKind::kString, s);
      return true;
    }
    case od::json_type::number:
    case od::json_type::boolean: {
      std::string_view tok = ScalarToken(v, t);
      if (tok.empty()) return false;
      out = t == od::json_type::number ? IntegerValue(ValueKind::kNumber, tok)
            : tok == "true"             ? IntegerValue(ValueKind::kTrue, tok)
                                        : IntegerValue(ValueKind::kOther, tok);
      return true;
    }
    case od::json_type::null:
      out = 0;
      return IsNull(v);
    case od::json_type::object:
    case od::json_type::array:
      out = 0;
      return true;
  }
  return false;
}

bool ReadUsage(od::value& v, Line& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return IsNull(v);
  out.has_usage = true;
  if (t == od::json_type::number || t == od::json_type::boolean) return !ScalarToken(v, t).empty();
  if (t != od::json_type::object) return true;
  od::object obj;
  if (v.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    if (member.error()) return false;
    od::field& f = Field(member);
    UsageKey k = UsageKeyAt(KeyAt(f));
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == UsageKey::kNone || (seen & bit)) continue;
    seen |= bit;
    if (!ReadInt(f.value(), UsageInt(out, k))) return false;
  }
  return true;
}

// The "input" of a content block: its skill, command and file_path.
bool ReadInput(od::value& v, ToolUse& use) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;  // no paths below a non-object
  od::object obj;
  if (v.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    if (member.error()) return false;
    od::field& f = Field(member);
    InputKey k = InputKeyAt(KeyAt(f));
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == InputKey::kNone || (seen & bit)) continue;
    seen |= bit;
    if (!ReadText(f.value(), InputText(use, k))) return false;
  }
  return true;
}

// The tool uses among the elements of message.content. A block whose type
// turns out to be something else is left as soon as that is known: the array
// iterator skips the rest of it.
bool ReadToolUses(od::value& v, std::vector<ToolUse>& uses) {
  od::array arr;
  if (v.get_array().get(arr)) return false;
  for (auto element : arr) {
    od::value block;
    if (std::move(element).get(block)) return false;
    od::json_type t;
    if (block.type().get(t)) return false;
    if (t != od::json_type::object) continue;
    od::object obj;
    if (block.get_object().get(obj)) return false;
    ToolUse use;
    std::string_view type;
    unsigned seen = 0;
    for (auto member : obj) {
      if (member.error()) return false;
      od::field& f = Field(member);
      BlockKey k = BlockKeyAt(KeyAt(f));
      unsigned bit = 1u << static_cast<unsigned>(k);
      if (k == BlockKey::kNone || (seen & bit)) continue;
      seen |= bit;
      od::value& fv = f.value();
      bool ok = k == BlockKey::kType   ? ReadText(fv, type)
                : k == BlockKey::kName ? ReadText(fv, use.name)
                                       : ReadInput(fv, use);
      if (!ok) return false;
      if (k == BlockKey::kType && type != kToolUseType) break;
    }
    if (type == kToolUseType) uses.push_back(use);
  }
  return true;
}

bool ReadMessage(od::value& v, Line& out, std::vector<ToolUse>& uses) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;  // no paths below a non-object
  od::object obj;
  if (v.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    if (member.error()) return false;
    od::field& f = Field(member);
    MessageKey k = MessageKeyAt(KeyAt(f));
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == MessageKey::kNone || (seen & bit)) continue;
    seen |= bit;
    od::value& fv = f.value();
    switch (k) {
      case MessageKey::kModel:
        if (!ReadText(fv, out.model)) return false;
        break;
      case MessageKey::kID:
        if (!ReadText(fv, out.message_id)) return false;
        break;
      case MessageKey::kUsage:
        if (!ReadUsage(fv, out)) return false;
        break;
      case MessageKey::kContent: {
        od::json_type ct;
        if (fv.type().get(ct)) return false;
        if (ct == od::json_type::string) {
          if (!ReadString(fv, out.content_string)) return false;
          out.content_is_string = true;
        } else if (ct == od::json_type::array) {
          if (!ReadToolUses(fv, uses)) return false;
        }
        break;
      }
      case MessageKey::kNone:
        break;
    }
  }
  return true;
}

}  // namespace

FastReader::FastReader() : state_(std::make_unique<State>()) {}
FastReader::~FastReader() = default;

bool FastReader::Read(const char* data, std::size_t len, std::size_t capacity, Line& out) {
  out = Line{};
  state_->uses.clear();
  if (len > kMaxFastLine || capacity < len + simdjson::SIMDJSON_PADDING) return false;
  od::document doc;
  if (state_->parser.iterate(data, len, capacity).get(doc)) return false;
  od::object obj;
  if (doc.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    if (member.error()) return false;
    od::field& f = Field(member);
    TopKey k = TopKeyAt(KeyAt(f));
    if (k == TopKey::kNone || (seen & Bit(k))) continue;  // the iterator skips the value
    seen |= Bit(k);
    od::value& v = f.value();
    switch (k) {
      case TopKey::kMessage:
        if (!ReadMessage(v, out, state_->uses)) return false;
        break;
      case TopKey::kDuration:
        out.has_duration = true;
        if (!ReadInt(v, out.duration_ms)) return false;
        break;
      default:
        if (!ReadText(v, TopText(out, k))) return false;
        break;
    }
  }
  out.tool_uses = state_->uses;
  return true;
}

}  // namespace internal

struct Extractor::Impl {
  internal::FastReader fast;
  internal::TolerantReader tolerant;
  std::string padded;  // a copy of the line followed by padding
};

Extractor::Extractor() : impl_(std::make_unique<Impl>()) {}
Extractor::~Extractor() = default;

Line Extractor::ExtractPadded(std::string_view line, std::size_t padding) {
  if (padding < simdjson::SIMDJSON_PADDING) return Extract(line);
  // One result object on every path, so that it is built in the caller's Line.
  Line out;
  if (line.size() > internal::kMaxFastLine ||
      !impl_->fast.Read(line.data(), line.size(), line.size() + padding, out)) {
    out = impl_->tolerant.Read(line);
  }
  return out;
}

Line Extractor::Extract(std::string_view line) {
  if (line.size() > internal::kMaxFastLine) return impl_->tolerant.Read(line);
  base::CopyPadded(impl_->padded, line, simdjson::SIMDJSON_PADDING);
  Line out;
  if (impl_->fast.Read(impl_->padded.data(), line.size(), impl_->padded.size(), out)) return out;
  return impl_->tolerant.Read(line);
}

Line Extract(std::string_view line) {
  thread_local Extractor extractor;
  return extractor.Extract(line);
}

}  // namespace elements
