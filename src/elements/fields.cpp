// Reading a Line: simdjson On-Demand first, the lenient reader (tolerant.cpp)
// when that fails.
//
// The fast reader walks the top-level object's members once, comparing raw
// keys, and descends only into "message" and "message.usage". Unwanted values
// are skipped by the iterator without being decoded; strings are unescaped
// only when a field takes them. It refuses (and the lenient reader takes the
// line) whenever simdjson reports an error, for example invalid UTF-8 anywhere
// in the line or an unpaired surrogate escape in a wanted string, and also for
// scalar tokens that are not exactly JSON (simdjson does not check skipped or
// raw tokens), so that both readers give the same Line for every valid line.
#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "elements/elements.h"
#include "elements/tolerant.h"

namespace elements {

namespace internal {

namespace od = simdjson::ondemand;

struct FastReader::State {
  od::parser parser{kMaxFastLine};
};

namespace {

constexpr unsigned Bit(TopKey k) { return 1u << static_cast<unsigned>(k); }

// The raw key bytes. simdjson has already found the key's closing quote, so
// the search stops inside the buffer; a key holding an escaped quote is cut
// at the backslash and then matches no wanted key, as it should.
std::string_view KeyOf(const od::field& f, const char* end) {
  const char* k = f.key().raw();
  const void* q = std::memchr(k, '"', static_cast<std::size_t>(end - k));
  if (q == nullptr) return {};
  return {k, static_cast<std::size_t>(static_cast<const char*>(q) - k)};
}

bool IsNull(od::value& v) {
  bool null = false;
  return !v.is_null().get(null) && null;
}

// A number's or boolean's token, or empty when it is not exactly JSON.
std::string_view ScalarToken(od::value& v, od::json_type t) {
  std::string_view tok = TrimRightJSONSpace(v.raw_json_token());
  if (t == od::json_type::number) return IsJSONNumber(tok) ? tok : std::string_view();
  if (t == od::json_type::boolean)
    return tok == "true" || tok == "false" ? tok : std::string_view();
  return {};
}

bool ReadText(od::value& v, std::string_view& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  switch (t) {
    case od::json_type::string:
      return !v.get_string().get(out);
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
      out = TrimRightJSONSpace(out);
      return true;
    }
    case od::json_type::array: {
      od::array a;
      if (v.get_array().get(a) || a.raw_json().get(out)) return false;
      out = TrimRightJSONSpace(out);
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
      if (v.get_string().get(s)) return false;
      out = IntFromString(s);
      return true;
    }
    case od::json_type::number:
    case od::json_type::boolean: {
      std::string_view tok = ScalarToken(v, t);
      if (tok.empty()) return false;
      out = t == od::json_type::number ? IntFromNumber(tok) : tok == "true" ? 1 : 0;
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

bool ReadUsage(od::value& v, const char* end, Line& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t == od::json_type::null) return IsNull(v);
  out.HasUsage = true;
  if (t == od::json_type::number || t == od::json_type::boolean) return !ScalarToken(v, t).empty();
  if (t != od::json_type::object) return true;
  od::object obj;
  if (v.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    od::field f;
    if (std::move(member).get(f)) return false;
    UsageKey k = ClassifyUsage(KeyOf(f, end));
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == UsageKey::kNone || (seen & bit)) continue;
    seen |= bit;
    if (!ReadInt(f.value(), UsageInt(out, k))) return false;
  }
  return true;
}

bool ReadMessage(od::value& v, const char* end, Line& out) {
  od::json_type t;
  if (v.type().get(t)) return false;
  if (t != od::json_type::object) return true;  // no paths below a non-object
  od::object obj;
  if (v.get_object().get(obj)) return false;
  unsigned seen = 0;
  for (auto member : obj) {
    od::field f;
    if (std::move(member).get(f)) return false;
    MessageKey k = ClassifyMessage(KeyOf(f, end));
    unsigned bit = 1u << static_cast<unsigned>(k);
    if (k == MessageKey::kNone || (seen & bit)) continue;
    seen |= bit;
    od::value& fv = f.value();
    switch (k) {
      case MessageKey::kModel:
        if (!ReadText(fv, out.Model)) return false;
        break;
      case MessageKey::kUsage:
        if (!ReadUsage(fv, end, out)) return false;
        break;
      case MessageKey::kContent: {
        od::json_type ct;
        if (fv.type().get(ct)) return false;
        if (ct == od::json_type::string) {
          if (fv.get_string().get(out.ContentString)) return false;
          out.ContentIsString = true;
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
  if (len > kMaxFastLine || capacity < len + simdjson::SIMDJSON_PADDING) return false;
  od::document doc;
  if (state_->parser.iterate(data, len, capacity).get(doc)) return false;
  od::object obj;
  if (doc.get_object().get(obj)) return false;
  const char* end = data + capacity;
  unsigned seen = 0;
  for (auto member : obj) {
    od::field f;
    if (std::move(member).get(f)) return false;
    TopKey k = ClassifyTop(KeyOf(f, end));
    if (k == TopKey::kNone || (seen & Bit(k))) continue;  // the iterator skips the value
    seen |= Bit(k);
    od::value& v = f.value();
    switch (k) {
      case TopKey::kMessage:
        if (!ReadMessage(v, end, out)) return false;
        break;
      case TopKey::kDuration:
        out.HasDuration = true;
        if (!ReadInt(v, out.DurationMs)) return false;
        break;
      default:
        if (!ReadText(v, TopText(out, k))) return false;
        break;
    }
  }
  return true;
}

}  // namespace internal

struct Extractor::Impl {
  internal::FastReader fast;
  internal::TolerantReader tolerant;
  std::unique_ptr<char[]> padded;  // a copy of the line followed by zeroed padding
  std::size_t padded_cap = 0;
};

Extractor::Extractor() : impl_(std::make_unique<Impl>()) {}
Extractor::~Extractor() = default;

Line Extractor::ExtractPadded(std::string_view line, std::size_t padding) {
  if (line.size() > internal::kMaxFastLine) return impl_->tolerant.Read(line);
  if (padding < simdjson::SIMDJSON_PADDING) return Extract(line);
  Line out;
  if (impl_->fast.Read(line.data(), line.size(), line.size() + padding, out)) return out;
  return impl_->tolerant.Read(line);
}

Line Extractor::Extract(std::string_view line) {
  if (line.size() > internal::kMaxFastLine) return impl_->tolerant.Read(line);
  std::size_t need = line.size() + simdjson::SIMDJSON_PADDING;
  if (impl_->padded_cap < need) {
    std::size_t cap = std::max(need, impl_->padded_cap * 2);
    impl_->padded = std::make_unique_for_overwrite<char[]>(cap);
    impl_->padded_cap = cap;
  }
  char* buf = impl_->padded.get();
  if (!line.empty()) std::memcpy(buf, line.data(), line.size());
  std::memset(buf + line.size(), 0, simdjson::SIMDJSON_PADDING);
  Line out;
  if (impl_->fast.Read(buf, line.size(), impl_->padded_cap, out)) return out;
  return impl_->tolerant.Read(line);
}

Line Extract(std::string_view line) {
  thread_local Extractor extractor;
  return extractor.Extract(line);
}

}  // namespace elements
