// Facet counting. Lines come either already read by an elements::Extractor
// (AddExtracted: the scans, which read each line once for the summary and
// the facets together), or raw (AddLine), read here with simdjson On-Demand,
// taking only the few values that the facets need, in one pass over the keys
// of the record, of its message and of each content block.

#include "facet/facet.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include <simdjson.h>

#include "base/json_text.h"
#include "base/text.h"
#include "facet/names.h"
#include "rawlog/rawlog.h"

namespace facet {
namespace {

namespace od = simdjson::ondemand;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Hash and equality that look std::string keys up by std::string_view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using CountMap = std::unordered_map<std::string, std::int64_t, NameHash, std::equal_to<>>;

// Token counts come from untrusted files: sums saturate instead of overflowing.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

void bump(CountMap& m, std::string_view name, std::int64_t n) {
  if (auto it = m.find(name); it != m.end()) {
    it->second = addSaturating(it->second, n);
  } else {
    m.emplace(std::string(name), n);
  }
}

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimRightJSONSpace(std::string_view s) {
  while (!s.empty() && isJSONSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the line can be an assistant record, without parsing it. The type
// value decodes to "assistant" only if the line holds that word in quotes or
// spells some of its letters as \u00XX escapes, so this never drops a real
// assistant line.
bool mayBeAssistant(std::string_view line) {
  return line.find("\"assistant\"") != std::string_view::npos ||
         line.find("\\u00") != std::string_view::npos;
}

// Whether `s` is a JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view s) {
  std::size_t i = 0, n = s.size();
  auto digits = [&] {
    std::size_t start = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at s[i..i+4), or -1.
int hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int h = hexValue(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Decodes the content of a JSON string that simdjson refused (an unpaired
// surrogate or a bad escape): unpaired surrogates and bad escapes become
// U+FFFD, everything else is decoded as usual.
std::string decodeLenient(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= raw.size()) {
      base::AppendRune(out, base::kReplacementChar);
      break;
    }
    char e = raw[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        int v = hex4(raw, i);
        if (v < 0) {
          base::AppendRune(out, base::kReplacementChar);
          break;
        }
        i += 4;
        char32_t r = static_cast<char32_t>(v);
        if (v >= 0xD800 && v <= 0xDBFF) {
          int lo = (i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') ? hex4(raw, i + 2) : -1;
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            r = 0x10000 + ((static_cast<char32_t>(v) - 0xD800) << 10) +
                (static_cast<char32_t>(lo) - 0xDC00);
            i += 6;
          } else {
            r = base::kReplacementChar;
          }
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
          r = base::kReplacementChar;
        }
        base::AppendRune(out, r);
        break;
      }
      default:
        base::AppendRune(out, base::kReplacementChar);
        break;
    }
  }
  return out;
}

// What one assistant line contributes.
struct LineFacts {
  std::string_view message_id;
  std::string_view request_id;
  std::string_view model;
  bool has_usage = false;  // message.usage present and not null
  std::int64_t tokens = 0;  // its four counts, elements::SaturatingTotal
};

// n - before + after, saturating.
std::int64_t replaceSaturating(std::int64_t n, std::int64_t before, std::int64_t after) {
  __int128 r = static_cast<__int128>(n) - before + after;
  return r > kMax ? kMax : r < kMin ? kMin : static_cast<std::int64_t>(r);
}

// Whether a model's requests add model tokens.
bool countsTokens(std::string_view model) { return !model.empty() && model != "<synthetic>"; }

enum class ParseResult { kOk, kSkip, kBadUTF8 };

}  // namespace

struct Counter::Impl {
  od::parser parser;
  std::vector<char> padded;             // a copy of a line that cannot be parsed in place
  std::deque<std::string> decoded;      // strings that simdjson could not decode, per line
  std::vector<elements::ToolUse> uses;  // tool_use blocks of the current line

  CountMap tools, commands, files, skills, model_tok;
  elements::LastEntry<CountMap::value_type> last_model;  // the model of the previous line
  // Each request's total so far and its model's count (null for a model that
  // adds no tokens).
  elements::RequestTable<std::int64_t, CountMap::value_type*> requests;
  bool in_subagents = false;  // a sub-agent line has been counted

  void addLine(std::string_view line, std::size_t padding, bool subagent);
  void addExtracted(const elements::Line& line, bool subagent, const elements::UsageChange* usage);
  ParseResult parse(const char* data, std::size_t len, std::size_t capacity, bool subagent,
                    LineFacts& f);
  // `usage` is the change that the caller's session statistics made for the
  // line, if the caller counts them.
  void apply(const LineFacts& f, std::span<const elements::ToolUse> tool_uses, bool subagent,
             const elements::UsageChange* usage = nullptr);

  // Each reader returns false when the line turns out to be malformed.
  bool readText(od::value v, std::string_view& out);
  bool readInt(od::value v, std::int64_t& out);
  bool readMessage(od::value v, bool subagent, LineFacts& f);
  bool readUsage(od::value v, LineFacts& f);
  bool readContent(od::value v);
  bool readBlock(od::value v);
};

namespace {

// Runs `fn(key, value)` for every field of an object in order, stopping when
// `fn` returns false; false on malformed input or when `fn` failed.
template <class Fn>
bool forEachField(od::object obj, Fn&& fn) {
  for (auto result : obj) {
    od::field field;
    if (std::move(result).get(field) != simdjson::SUCCESS) return false;
    if (!fn(field.key(), field.value())) return false;
  }
  return true;
}

// True on a key's first occurrence; a repeated key is ignored, as a JSON path
// query would find only the first.
bool takeFirst(bool& seen) {
  if (seen) return false;
  seen = true;
  return true;
}

}  // namespace

bool Counter::Impl::readText(od::value v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  switch (t) {
    case od::json_type::string: {
      std::string_view raw = trimRightJSONSpace(v.raw_json_token());
      // simdjson refuses an unpaired high surrogate but writes an unpaired
      // low one as invalid UTF-8 (whose encodings start with 0xED); both go
      // to the lenient decoder.
      if (v.get_string().get(out) == simdjson::SUCCESS &&
          (out.find('\xED') == std::string_view::npos ||
           simdjson::validate_utf8(out.data(), out.size()))) {
        return true;
      }
      if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
      decoded.push_back(decodeLenient(raw.substr(1, raw.size() - 2)));
      out = decoded.back();
      return true;
    }
    case od::json_type::null: {
      out = {};
      bool is_null = false;
      return v.is_null().get(is_null) == simdjson::SUCCESS && is_null;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (v.get_bool().get(b) != simdjson::SUCCESS) return false;
      out = b ? "true" : "false";
      return true;
    }
    case od::json_type::object: {
      od::object o;
      if (v.get_object().get(o) != simdjson::SUCCESS) return false;
      if (o.raw_json().get(out) != simdjson::SUCCESS) return false;
      out = trimRightJSONSpace(out);
      return true;
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a) != simdjson::SUCCESS) return false;
      if (a.raw_json().get(out) != simdjson::SUCCESS) return false;
      out = trimRightJSONSpace(out);
      return true;
    }
    case od::json_type::number:
      out = trimRightJSONSpace(v.raw_json_token());
      return isJSONNumber(out);
  }
  return false;
}

bool Counter::Impl::readInt(od::value v, std::int64_t& out) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  out = 0;
  switch (t) {
    case od::json_type::number: {
      std::string_view raw = trimRightJSONSpace(v.raw_json_token());
      if (!isJSONNumber(raw)) return false;
      out = base::JSONIntegerPart(raw);
      return true;
    }
    case od::json_type::string: {
      std::string_view s;
      if (!readText(v, s)) return false;
      out = base::JSONIntegerPart(s);
      return true;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (v.get_bool().get(b) != simdjson::SUCCESS) return false;
      out = b ? 1 : 0;
      return true;
    }
    default:
      return true;
  }
}

bool Counter::Impl::readUsage(od::value v, LineFacts& f) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t == od::json_type::null) return true;
  f.has_usage = true;
  if (t != od::json_type::object) return true;
  od::object o;
  if (v.get_object().get(o) != simdjson::SUCCESS) return false;
  bool seen[4] = {};
  std::int64_t counts[4] = {};
  bool ok = forEachField(o, [&](od::raw_json_string key, od::value val) {
    int i = key == "input_tokens"                  ? 0
            : key == "output_tokens"               ? 1
            : key == "cache_creation_input_tokens" ? 2
            : key == "cache_read_input_tokens"     ? 3
                                                   : -1;
    if (i < 0 || !takeFirst(seen[i])) return true;
    return readInt(val, counts[i]);
  });
  if (!ok) return false;
  f.tokens = elements::SaturatingTotal({counts[0], counts[1], counts[2], counts[3]});
  return true;
}

bool Counter::Impl::readBlock(od::value v) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t != od::json_type::object) return true;
  od::object o;
  if (v.get_object().get(o) != simdjson::SUCCESS) return false;
  std::string_view type;
  elements::ToolUse use;
  bool seen_type = false, seen_name = false, seen_input = false;
  bool ok = forEachField(o, [&](od::raw_json_string key, od::value val) {
    if (key == "type") return !takeFirst(seen_type) || readText(val, type);
    if (key == "name") return !takeFirst(seen_name) || readText(val, use.Name);
    if (key != "input" || !takeFirst(seen_input)) return true;
    od::json_type it;
    if (val.type().get(it) != simdjson::SUCCESS) return false;
    if (it != od::json_type::object) return true;
    od::object input;
    if (val.get_object().get(input) != simdjson::SUCCESS) return false;
    bool seen[3] = {};
    return forEachField(input, [&](od::raw_json_string k, od::value iv) {
      if (k == "skill") return !takeFirst(seen[0]) || readText(iv, use.Skill);
      if (k == "command") return !takeFirst(seen[1]) || readText(iv, use.Command);
      if (k == "file_path") return !takeFirst(seen[2]) || readText(iv, use.FilePath);
      return true;
    });
  });
  if (!ok) return false;
  if (type == "tool_use") uses.push_back(use);
  return true;
}

bool Counter::Impl::readContent(od::value v) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t != od::json_type::array) return true;
  od::array a;
  if (v.get_array().get(a) != simdjson::SUCCESS) return false;
  for (auto result : a) {
    od::value element;
    if (std::move(result).get(element) != simdjson::SUCCESS) return false;
    if (!readBlock(element)) return false;
  }
  return true;
}

bool Counter::Impl::readMessage(od::value v, bool subagent, LineFacts& f) {
  od::json_type t;
  if (v.type().get(t) != simdjson::SUCCESS) return false;
  if (t != od::json_type::object) return true;
  od::object o;
  if (v.get_object().get(o) != simdjson::SUCCESS) return false;
  bool seen_model = false, seen_id = false, seen_usage = false, seen_content = false;
  return forEachField(o, [&](od::raw_json_string key, od::value val) {
    if (key == "model") return !takeFirst(seen_model) || readText(val, f.model);
    if (key == "id") return !takeFirst(seen_id) || readText(val, f.message_id);
    if (key == "usage") return !takeFirst(seen_usage) || readUsage(val, f);
    // Sub-agents add model tokens only; their content is not looked at.
    if (key == "content" && !subagent) return !takeFirst(seen_content) || readContent(val);
    return true;
  });
}

ParseResult Counter::Impl::parse(const char* data, std::size_t len, std::size_t capacity,
                                 bool subagent, LineFacts& f) {
  decoded.clear();
  uses.clear();
  od::document doc;
  auto err = parser.iterate(data, len, capacity).get(doc);
  if (err == simdjson::UTF8_ERROR) return ParseResult::kBadUTF8;
  if (err != simdjson::SUCCESS) return ParseResult::kSkip;
  od::object obj;
  if (doc.get_object().get(obj) != simdjson::SUCCESS) return ParseResult::kSkip;

  // One pass over the record's keys; the first occurrence of a key counts.
  std::string_view type;
  bool seen[3] = {};
  bool ok = forEachField(obj, [&](od::raw_json_string key, od::value val) {
    if (key == "type") return !takeFirst(seen[0]) || readText(val, type);
    if (key == "requestId") return !takeFirst(seen[1]) || readText(val, f.request_id);
    if (key == "message") return !takeFirst(seen[2]) || readMessage(val, subagent, f);
    return true;
  });
  if (!ok || type != "assistant") return ParseResult::kSkip;
  // A line holds one object: anything after it makes the line malformed.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return ParseResult::kSkip;
  return ParseResult::kOk;
}

void Counter::Impl::apply(const LineFacts& f, std::span<const elements::ToolUse> tool_uses,
                          bool subagent, const elements::UsageChange* usage) {
  // The sub-agents' requests are kept apart from the main transcript's, as
  // the session statistics keep them.
  if (subagent && !in_subagents) {
    in_subagents = true;
    requests.Clear();
  }
  // Every model of an assistant line has its entry, with or without tokens.
  if (countsTokens(f.model)) (void)elements::FindOrAdd(model_tok, last_model, f.model);
  if (usage != nullptr) {
    if (countsTokens(usage->model) && usage->before != usage->after) {
      std::int64_t& n = elements::FindOrAdd(model_tok, last_model, usage->model).second;
      n = replaceSaturating(n, usage->before, usage->after);
    }
  } else if (f.has_usage) {
    // Claude Code writes one line per content block of a response, each with
    // the response's usage so far: a request counts once, at the figures of
    // its latest line, under the model of its first.
    auto [req, added] = requests.Find(f.message_id, f.request_id);
    if (added && countsTokens(f.model)) {
      req.slot = &elements::FindOrAdd(model_tok, last_model, f.model);
    }
    if (req.slot != nullptr) req.slot->second = replaceSaturating(req.slot->second, req.last, f.tokens);
    req.last = f.tokens;
  }
  if (subagent) return;
  for (const elements::ToolUse& u : tool_uses) {
    if (u.Name.empty()) continue;  // a call without a tool name counts nowhere
    bump(tools, u.Name, 1);
    if (u.Name == "Skill") {
      if (!u.Skill.empty()) bump(skills, u.Skill, 1);
    } else if (u.Name == "Bash") {
      std::string cmd = normalizeCommand(u.Command);
      if (!cmd.empty()) bump(commands, cmd, 1);
    } else if (u.Name == "Edit" || u.Name == "Read" || u.Name == "Write") {
      if (!u.FilePath.empty()) bump(files, internal::BaseName(u.FilePath), 1);
    }
  }
}

void Counter::Impl::addExtracted(const elements::Line& l, bool subagent,
                                 const elements::UsageChange* usage) {
  if (l.Type != "assistant") return;
  LineFacts f;
  f.message_id = l.MessageID;
  f.request_id = l.RequestID;
  f.model = l.Model;
  f.has_usage = l.HasUsage;
  f.tokens = elements::SaturatingTotal({l.Input, l.Output, l.CacheCreation, l.CacheRead});
  apply(f, l.ToolUses, subagent, usage);
}

void Counter::Impl::addLine(std::string_view line, std::size_t padding, bool subagent) {
  if (!mayBeAssistant(line)) return;

  // In place when the padding is enough and the line is followed by white
  // space (so that a truncated line cannot run into the bytes after it);
  // otherwise from a copy padded with spaces.
  auto copy = [this](std::string_view s) {
    padded.resize(s.size() + simdjson::SIMDJSON_PADDING);
    if (!s.empty()) std::memcpy(padded.data(), s.data(), s.size());
    std::memset(padded.data() + s.size(), ' ', simdjson::SIMDJSON_PADDING);
  };
  const char* data = line.data();
  std::size_t capacity = line.size() + padding;
  if (padding < simdjson::SIMDJSON_PADDING || !isJSONSpace(line.data()[line.size()])) {
    copy(line);
    data = padded.data();
    capacity = padded.size();
  }

  LineFacts f;
  ParseResult r = parse(data, line.size(), capacity, subagent, f);
  if (r == ParseResult::kBadUTF8) {
    // Read invalid bytes as U+FFFD, as the session statistics do.
    std::string valid = base::ToValidUTF8(line);
    copy(valid);
    f = LineFacts{};
    r = parse(padded.data(), valid.size(), padded.size(), subagent, f);
  }
  if (r == ParseResult::kOk) apply(f, uses, subagent);
}

Counter::Counter() : impl_(std::make_unique<Impl>()) {}
Counter::~Counter() = default;
Counter::Counter(Counter&&) noexcept = default;
Counter& Counter::operator=(Counter&&) noexcept = default;

void Counter::AddExtracted(const elements::Line& line, bool subagent) {
  impl_->addExtracted(line, subagent, nullptr);
}

void Counter::AddCounted(const elements::Line& line, bool subagent,
                         const elements::UsageChange& usage) {
  impl_->addExtracted(line, subagent, &usage);
}

void Counter::AddLine(std::string_view line, std::size_t padding, bool subagent) {
  impl_->addLine(line, padding, subagent);
}

std::vector<Item> Counter::Items() const {
  std::vector<Item> out;
  out.reserve(impl_->tools.size() + impl_->commands.size() + impl_->files.size() +
              impl_->skills.size() + impl_->model_tok.size());
  auto emit = [&out](std::string_view kind, const CountMap& m) {
    std::size_t first = out.size();
    for (const auto& [name, count] : m) out.push_back(Item{std::string(kind), name, count});
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const Item& a, const Item& b) { return a.Name < b.Name; });
  };
  emit(kTool, impl_->tools);
  emit(kCommand, impl_->commands);
  emit(kFile, impl_->files);
  emit(kSkill, impl_->skills);
  emit(kModelTok, impl_->model_tok);
  return out;
}

std::vector<Item> Extract(const std::string& path) {
  // One Extractor per thread: it keeps its parser buffers from call to call.
  thread_local elements::Extractor ex;
  Counter counter;
  // A file that cannot be read, or that fails part way, keeps what was counted.
  (void)rawlog::ScanFile(path, [&counter](std::string_view line) {
    counter.AddExtracted(ex.ExtractPadded(line, rawlog::kLinePadding), /*subagent=*/false);
  });
  for (const std::string& sub : rawlog::SubagentFiles(path)) {
    (void)rawlog::ScanFile(sub, [&counter](std::string_view line) {
      counter.AddExtracted(ex.ExtractPadded(line, rawlog::kLinePadding), /*subagent=*/true);
    });
  }
  return counter.Items();
}

}  // namespace facet
