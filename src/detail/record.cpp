#include "detail/record.h"

#include <simdjson.h>

#include "base/json_text.h"
#include "elements/elements.h"

namespace detail::internal {

namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// A parser keeps buffers of several times the longest line it has read; after
// a line longer than this it is dropped again at the next shorter line, so
// that one huge tool output does not pin its memory.
constexpr std::size_t kKeepParserCapacity = 4u << 20;

// Errors that mean "this value has another type than expected" and leave the
// iterator usable; every other error means the line is not valid JSON.
bool isTypeError(error_code e) {
  return e == simdjson::INCORRECT_TYPE || e == simdjson::NUMBER_ERROR ||
         e == simdjson::NUMBER_OUT_OF_RANGE;
}

enum class Key {
  kType,
  kUUID,
  kTimestamp,
  kRequestID,
  kSubtype,
  kIsMeta,
  kMessage,
  kToolUseResult,
  kDurationMs,
  kText,
  kFlag,
  kOther,
};

// Top-level keys by their raw bytes. kText and kFlag are fields that are only
// type-checked: a record whose sessionId is a number is not a record.
Key classifyTop(std::string_view k) {
  switch (k.size()) {
    case 3:
      if (k == "cwd") return Key::kText;
      break;
    case 4:
      if (k == "type") return Key::kType;
      if (k == "uuid") return Key::kUUID;
      break;
    case 6:
      if (k == "isMeta") return Key::kIsMeta;
      break;
    case 7:
      if (k == "message") return Key::kMessage;
      if (k == "subtype") return Key::kSubtype;
      if (k == "version" || k == "aiTitle") return Key::kText;
      break;
    case 9:
      if (k == "timestamp") return Key::kTimestamp;
      if (k == "requestId") return Key::kRequestID;
      if (k == "sessionId" || k == "gitBranch" || k == "agentName") return Key::kText;
      break;
    case 10:
      if (k == "durationMs") return Key::kDurationMs;
      if (k == "parentUuid") return Key::kText;
      break;
    case 11:
      if (k == "isSidechain") return Key::kFlag;
      if (k == "customTitle") return Key::kText;
      break;
    case 13:
      if (k == "toolUseResult") return Key::kToolUseResult;
      break;
    default:
      break;
  }
  return Key::kOther;
}

error_code readText(od::value& v, std::string_view& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t == od::json_type::string) return v.get_string().get(out);
  if (t != od::json_type::null) return simdjson::INCORRECT_TYPE;
  bool null = false;
  if (auto e = v.is_null().get(null)) return e;
  out = {};
  return null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
}

error_code readFlag(od::value& v, bool& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t == od::json_type::boolean) return v.get_bool().get(out);
  if (t != od::json_type::null) return simdjson::INCORRECT_TYPE;
  bool null = false;
  if (auto e = v.is_null().get(null)) return e;
  out = false;
  return null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
}

// Only the type matters for fields that nobody reads.
error_code checkType(od::value& v, od::json_type want) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  return t == want || t == od::json_type::null ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
}

// Whether a piece of the line taken as raw JSON text is one valid JSON value.
// The On-Demand reader checks only what it decodes, while raw pieces (tool
// inputs and results) are copied into replies as they are: one bad escape or
// literal in them would make the whole reply unreadable. Lone surrogate
// escapes are JSON (browsers read them) though simdjson refuses them.
bool validRaw(std::string_view raw) {
  thread_local simdjson::dom::parser parser;
  auto valid = [](std::string_view text) {
    return parser.parse(text.data(), text.size(), /*realloc_if_needed=*/true).error() ==
           simdjson::SUCCESS;
  };
  bool ok = valid(raw) ||
            (raw.find("\\u") != std::string_view::npos && valid(base::RepairJSONText(raw)));
  if (parser.capacity() > kKeepParserCapacity) parser = simdjson::dom::parser();
  return ok;
}

error_code readRaw(od::value& v, std::string_view& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t == od::json_type::object) {
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    if (auto e = o.raw_json().get(out)) return e;
  } else if (t == od::json_type::array) {
    od::array a;
    if (auto e = v.get_array().get(a)) return e;
    if (auto e = a.raw_json().get(out)) return e;
  } else {
    out = v.raw_json_token();
  }
  out = base::TrimRightJSONSpace(out);
  return validRaw(out) ? simdjson::SUCCESS : simdjson::TAPE_ERROR;
}

// A value as the session statistics read text: a string's value, null as
// empty, anything else as its JSON text.
error_code readAnyText(od::value& v, std::string_view& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t == od::json_type::string) return v.get_string().get(out);
  if (t == od::json_type::null) {
    out = {};
    return simdjson::SUCCESS;
  }
  return readRaw(v, out);
}

// A token count by the statistics' integer rule (elements::IntegerValue).
error_code readCount(od::value& v, std::int64_t& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  using elements::ValueKind;
  switch (t) {
    case od::json_type::number:
      out = elements::IntegerValue(ValueKind::kNumber,
                                   base::TrimRightJSONSpace(v.raw_json_token()));
      return simdjson::SUCCESS;
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) return e;
      out = elements::IntegerValue(ValueKind::kString, s);
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto e = v.get_bool().get(b)) return e;
      out = elements::IntegerValue(b ? ValueKind::kTrue : ValueKind::kOther, {});
      return simdjson::SUCCESS;
    }
    default:  // null, objects and arrays
      out = elements::IntegerValue(ValueKind::kOther, {});
      return simdjson::SUCCESS;
  }
}

}  // namespace

struct RecordDecoder::Impl {
  std::unique_ptr<od::parser> parser = std::make_unique<od::parser>();
  Record rec;
  std::string copy;             // the line with padding, when the caller has none
  std::string repaired;         // the repaired line with padding
  const char* limit = nullptr;  // end of the readable bytes of the document

  // The raw bytes of a key (escapes are not decoded, so "typ\u0065" is not
  // "type"; Claude Code never escapes its keys).
  // Keys are short: a plain loop beats a call to memchr. Stage 1 has found
  // the closing quote of every string, so the loop ends inside the document.
  std::string_view keyOf(const od::field& f) const {
    const char* p = f.key().raw();
    const char* q = p;
    while (q < limit && *q != '"') ++q;
    return {p, static_cast<std::size_t>(q - p)};
  }

  // Usage is counted as the session statistics count it: any value but null
  // is usage (other than an object, with no counts).
  error_code decodeUsage(od::value& v, Record& r) {
    od::json_type t;
    if (auto e = v.type().get(t)) return e;
    r.has_usage = t != od::json_type::null;
    r.usage = {};
    if (t != od::json_type::object) return simdjson::SUCCESS;
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    unsigned seen = 0;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      std::string_view k = keyOf(f);
      std::int64_t* dst = nullptr;
      unsigned bit = 0;
      if (k == "input_tokens")
        dst = &r.usage.input, bit = 1;
      else if (k == "output_tokens")
        dst = &r.usage.output, bit = 2;
      else if (k == "cache_creation_input_tokens")
        dst = &r.usage.cache_creation, bit = 4;
      else if (k == "cache_read_input_tokens")
        dst = &r.usage.cache_read, bit = 8;
      if (dst == nullptr || (seen & bit)) continue;
      seen |= bit;
      if (auto e = readCount(f.value(), *dst)) return e;
    }
    return simdjson::SUCCESS;
  }

  error_code decodeBlock(od::value& v, detail::internal::ContentBlock& b) {
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      std::string_view k = keyOf(f);
      error_code e = simdjson::SUCCESS;
      if (k == "type")
        e = readText(f.value(), b.type);
      else if (k == "text")
        e = readText(f.value(), b.text);
      else if (k == "thinking")
        e = readText(f.value(), b.thinking);
      else if (k == "id")
        e = readText(f.value(), b.id);
      else if (k == "name")
        e = readText(f.value(), b.name);
      else if (k == "input")
        e = readRaw(f.value(), b.input);
      else if (k == "tool_use_id")
        e = readText(f.value(), b.tool_use_id);
      else if (k == "content")
        e = readRaw(f.value(), b.content);
      else if (k == "is_error")
        e = readFlag(f.value(), b.is_error);
      if (e) return e;
    }
    return simdjson::SUCCESS;
  }

  // A list with one element of the wrong shape does not decode at all.
  error_code decodeBlocks(od::value& v, Record& r) {
    od::array a;
    if (auto e = v.get_array().get(a)) return e;
    r.blocks.clear();
    bool ok = true;
    for (auto er : a) {
      od::value ev;
      if (auto e = std::move(er).get(ev)) return e;
      if (!ok) continue;  // the iterator skips what is not read
      od::json_type t;
      if (auto e = ev.type().get(t)) return e;
      if (t == od::json_type::null) continue;
      if (t != od::json_type::object) {
        ok = false;
        continue;
      }
      detail::internal::ContentBlock b;
      if (auto e = decodeBlock(ev, b)) {
        if (!isTypeError(e)) return e;
        ok = false;
        continue;
      }
      r.blocks.push_back(b);
    }
    if (ok) {
      r.content = ContentKind::kBlocks;
    } else {
      r.content = ContentKind::kNone;
      r.blocks.clear();
    }
    return simdjson::SUCCESS;
  }

  error_code decodeContent(od::value& v, Record& r) {
    r.content = ContentKind::kNone;
    r.content_string = {};
    r.blocks.clear();
    od::json_type t;
    if (auto e = v.type().get(t)) return e;
    if (t == od::json_type::string) {
      if (auto e = v.get_string().get(r.content_string)) return e;
      r.content = ContentKind::kString;
      return simdjson::SUCCESS;
    }
    if (t == od::json_type::array) return decodeBlocks(v, r);
    return simdjson::SUCCESS;
  }

  // A message of another shape leaves its fields empty; only JSON that is
  // not valid fails the record.
  error_code decodeMessage(od::value& v, Record& r) {
    r.model = {};
    r.message_id = {};
    r.has_usage = false;
    r.usage = {};
    r.content = ContentKind::kNone;
    r.content_string = {};
    r.blocks.clear();
    od::json_type t;
    if (auto e = v.type().get(t)) return e;
    if (t != od::json_type::object) {
      r.message_decodes = t == od::json_type::null;
      return simdjson::SUCCESS;
    }
    r.message_decodes = true;
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    // As the session statistics read them, the first "model", "id" and
    // "usage" count.
    bool seen_model = false, seen_id = false, seen_usage = false;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      std::string_view k = keyOf(f);
      error_code e = simdjson::SUCCESS;
      if (k == "model" && !seen_model) {
        seen_model = true;
        e = readText(f.value(), r.model);
        if (isTypeError(e)) r.model = {}, e = simdjson::SUCCESS;
      } else if (k == "id" && !seen_id) {
        seen_id = true;
        e = readAnyText(f.value(), r.message_id);
      } else if (k == "usage" && !seen_usage) {
        seen_usage = true;
        e = decodeUsage(f.value(), r);
      } else if (k == "content") {
        e = decodeContent(f.value(), r);
      }
      if (e) return e;
    }
    return simdjson::SUCCESS;
  }

  // An object result is walked one level deep for the facts, its raw text
  // taken from its first byte to where the walk ends.
  error_code decodeToolUseResult(od::value& v, od::document& doc, Record& r) {
    r.facts = {};
    od::json_type t;
    if (auto e = v.type().get(t)) return e;
    if (t != od::json_type::object) return readRaw(v, r.tool_use_result);
    std::string_view first = v.raw_json_token();
    od::object o;
    if (auto e = v.get_object().get(o)) return e;
    ResultFacts facts;
    facts.is_object = true;
    bool seen_status = false;
    bool seen_type = false;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      std::string_view k = keyOf(f);
      if (k == "agentId") {
        facts.has_agent_id = true;
      } else if (k == "file") {
        facts.has_file = true;
      } else if ((k == "status" && !seen_status) || (k == "type" && !seen_type)) {
        bool status = k == "status";
        (status ? seen_status : seen_type) = true;
        od::json_type vt;
        if (auto e = f.value().type().get(vt)) return e;
        if (vt != od::json_type::string) continue;
        std::string_view sv;
        if (auto e = f.value().get_string().get(sv)) return e;
        if (status) {
          facts.teammate_spawned = sv == "teammate_spawned";
        } else {
          facts.type_text = sv == "text";
        }
      }
    }
    // The object is never the last token: the record's closing brace follows.
    const char* end = nullptr;
    if (auto e = doc.current_location().get(end)) return e;
    if (end < first.data()) return simdjson::TAPE_ERROR;
    r.tool_use_result =
        base::TrimRightJSONSpace({first.data(), static_cast<std::size_t>(end - first.data())});
    if (!validRaw(r.tool_use_result)) return simdjson::TAPE_ERROR;
    r.facts = facts;
    return simdjson::SUCCESS;
  }

  error_code decode(const char* data, std::size_t len, std::size_t cap) {
    Record& r = rec;
    std::vector<detail::internal::ContentBlock> blocks = std::move(r.blocks);
    blocks.clear();
    r = Record{};
    r.blocks = std::move(blocks);
    limit = data + cap;

    od::document doc;
    if (auto e = parser->iterate(data, len, cap).get(doc)) return e;
    od::object o;
    if (auto e = doc.get_object().get(o)) return e;
    bool seen_message = false;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      error_code e = simdjson::SUCCESS;
      switch (classifyTop(keyOf(f))) {
        case Key::kType: e = readText(f.value(), r.type); break;
        case Key::kUUID: e = readText(f.value(), r.uuid); break;
        case Key::kTimestamp: e = readText(f.value(), r.timestamp); break;
        case Key::kRequestID: e = readText(f.value(), r.request_id); break;
        case Key::kSubtype: e = readText(f.value(), r.subtype); break;
        case Key::kIsMeta: e = readFlag(f.value(), r.is_meta); break;
        case Key::kMessage:
          // The first "message" counts, as for the session statistics.
          if (!seen_message) e = decodeMessage(f.value(), r);
          seen_message = true;
          break;
        case Key::kToolUseResult:
          e = decodeToolUseResult(f.value(), doc, r);
          break;
        case Key::kDurationMs: {
          od::json_type t;
          if ((e = f.value().type().get(t))) break;
          if (t == od::json_type::null) break;
          std::int64_t n;
          e = f.value().get_int64().get(n);
          break;
        }
        case Key::kText:
          e = checkType(f.value(), od::json_type::string);
          break;
        case Key::kFlag:
          e = checkType(f.value(), od::json_type::boolean);
          break;
        case Key::kOther:
          break;
      }
      if (e) return e;
    }
    // One object and nothing after it.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return simdjson::TRAILING_CONTENT;
    }
    return simdjson::SUCCESS;
  }
};

RecordDecoder::RecordDecoder() : impl_(std::make_unique<Impl>()) {}
RecordDecoder::~RecordDecoder() = default;

const Record* RecordDecoder::Decode(std::string_view line, std::size_t padding) {
  Impl& d = *impl_;
  if (d.parser->capacity() > kKeepParserCapacity && line.size() <= kKeepParserCapacity) {
    d.parser = std::make_unique<od::parser>();
  }
  const char* data = line.data();
  std::size_t cap = line.size() + padding;
  if (!base::CanParseInPlace(line, padding, simdjson::SIMDJSON_PADDING)) {
    base::CopyPadded(d.copy, line, simdjson::SIMDJSON_PADDING);
    data = d.copy.data();
    cap = d.copy.size();
  }
  error_code e = d.decode(data, line.size(), cap);
  if (!e) return &d.rec;
  if (e != simdjson::UTF8_ERROR && e != simdjson::STRING_ERROR) return nullptr;

  std::string repaired = base::RepairJSONText(line);
  if (repaired == line) return nullptr;  // nothing to repair: broken as it is
  std::size_t n = base::CopyPadded(d.repaired, repaired, simdjson::SIMDJSON_PADDING);
  if (d.decode(d.repaired.data(), n, d.repaired.size())) return nullptr;
  return &d.rec;
}

struct ObjectReader::Impl {
  od::parser parser;
  std::string text;  // the JSON with padding (repaired when needed)
  std::vector<Member> members;

  error_code read(std::string_view json) {
    members.clear();
    std::size_t n = base::CopyPadded(text, json, simdjson::SIMDJSON_PADDING);
    od::document doc;
    if (auto e = parser.iterate(text.data(), n, text.size()).get(doc)) return e;
    od::object o;
    if (auto e = doc.get_object().get(o)) return e;
    for (auto fr : o) {
      od::field f;
      if (auto e = std::move(fr).get(f)) return e;
      Member m;
      if (auto e = f.unescaped_key().get(m.name)) return e;
      od::value& v = f.value();
      od::json_type t;
      if (auto e = v.type().get(t)) return e;
      if (t == od::json_type::string) {
        m.raw = v.raw_json_token();
        if (auto e = v.get_string().get(m.text)) return e;
      } else if (auto e = readRaw(v, m.raw)) {
        return e;
      } else if (t != od::json_type::null) {
        m.text = m.raw;
      }
      m.raw = base::TrimRightJSONSpace(m.raw);
      members.push_back(m);
    }
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return simdjson::TRAILING_CONTENT;
    }
    return simdjson::SUCCESS;
  }
};

ObjectReader::ObjectReader() : impl_(std::make_unique<Impl>()) {}
ObjectReader::~ObjectReader() = default;

const std::vector<ObjectReader::Member>* ObjectReader::Read(std::string_view json) {
  error_code e = impl_->read(json);
  if (!e) return &impl_->members;
  if (e != simdjson::UTF8_ERROR && e != simdjson::STRING_ERROR) return nullptr;
  std::string repaired = base::RepairJSONText(json);
  if (repaired == json || impl_->read(repaired)) return nullptr;
  return &impl_->members;
}

const ObjectReader::Member* ObjectReader::Find(const std::vector<Member>& members,
                                               std::string_view name) {
  for (const Member& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

}  // namespace detail::internal
