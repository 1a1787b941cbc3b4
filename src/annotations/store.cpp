// The annotation store: the map lives in memory, and every change rewrites
// the whole file through "<path>.tmp", synced and renamed over the old file,
// so that the file always holds one complete snapshot.

#include "annotations/annotations.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <simdjson.h>

#include "annotations/internal.h"
#include "appdir/appdir.h"
#include "base/file.h"
#include "base/time.h"
#include "model/json.h"

namespace annotations {
namespace {

namespace od = simdjson::ondemand;

// ---- JSON reading ----

base::Error jsonError(std::string_view what, simdjson::error_code e) {
  return base::Error::Invalid(std::string(what) + ": " + simdjson::error_message(e));
}

// Each reader leaves `out` unset for a JSON null and fails on another type.
simdjson::error_code readBool(od::value v, std::optional<bool>& out) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return e;
  if (is_null) return simdjson::SUCCESS;
  bool b = false;
  if (auto e = v.get_bool().get(b)) return e;
  out = b;
  return simdjson::SUCCESS;
}

simdjson::error_code readString(od::value v, std::optional<std::string>& out) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return e;
  if (is_null) return simdjson::SUCCESS;
  std::string_view s;
  if (auto e = v.get_string().get(s)) return e;
  out.emplace(s);
  return simdjson::SUCCESS;
}

// A list of texts; every element must be a text.
simdjson::error_code readStrings(od::value v, std::optional<std::vector<std::string>>& out) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return e;
  if (is_null) return simdjson::SUCCESS;
  od::array arr;
  if (auto e = v.get_array().get(arr)) return e;
  std::vector<std::string> list;
  for (auto el : arr) {
    std::string_view s;
    if (auto e = el.get_string().get(s)) return e;
    list.emplace_back(s);
  }
  out = std::move(list);
  return simdjson::SUCCESS;
}

// Parses one JSON document whose root is an object (or, when allowed, null)
// and hands the object to `fn`, which returns a Status. Trailing content after
// the root value is an error.
template <class Fn>
base::Status withRootObject(std::string_view text, bool allow_null, std::string_view what,
                            Fn&& fn) {
  simdjson::padded_string padded(text);
  od::parser parser;
  od::document doc;
  if (auto e = parser.iterate(padded).get(doc)) return jsonError(what, e);
  od::json_type type;
  if (auto e = doc.type().get(type)) return jsonError(what, e);
  if (type == od::json_type::null && allow_null) {
    bool is_null = false;
    if (auto e = doc.is_null().get(is_null)) return jsonError(what, e);
    if (!is_null) return base::Error::Invalid(std::string(what) + ": not JSON");
  } else {
    od::object obj;
    if (auto e = doc.get_object().get(obj)) return jsonError(what, e);
    if (base::Status s = fn(obj); !s) return s;
  }
  const char* rest = nullptr;
  if (doc.current_location().get(rest) == simdjson::SUCCESS) {
    return base::Error::Invalid(std::string(what) + ": content after the JSON value");
  }
  return base::Ok();
}

base::Status decodeAnnotation(od::value v, model::Annotation& out) {
  constexpr std::string_view kWhat = "annotation";
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return jsonError(kWhat, e);
  if (is_null) return base::Ok();
  od::object obj;
  if (auto e = v.get_object().get(obj)) return jsonError(kWhat, e);
  for (auto field : obj) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) return jsonError(kWhat, e);
    od::value val;
    if (auto e = field.value().get(val)) return jsonError(kWhat, e);
    simdjson::error_code e = simdjson::SUCCESS;
    if (key == "starred") {
      std::optional<bool> b;
      e = readBool(val, b);
      out.starred = b.value_or(false);
    } else if (key == "tags") {
      out.tags.reset();
      e = readStrings(val, out.tags);
    } else if (key == "note") {
      std::optional<std::string> s;
      e = readString(val, s);
      out.note = s.value_or("");
    } else if (key == "updatedAt") {
      std::optional<std::string> s;
      e = readString(val, s);
      if (!e && s) {
        std::optional<base::Time> t = base::ParseRFC3339(*s);
        if (!t) return base::Error::Invalid("annotation: updatedAt is not an RFC 3339 time");
        out.updated_at = *t;
      } else if (!e) {
        out.updated_at = base::Time();
      }
    }
    if (e) return jsonError(std::string(kWhat) + " " + std::string(key), e);
  }
  return base::Ok();
}

// The entries of the file's object; a repeated id keeps its last value.
base::Status decodeEntries(od::object& obj, std::map<std::string, model::Annotation>& out) {
  for (auto field : obj) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key)) return jsonError("annotations", e);
    std::string id(key);
    od::value val;
    if (auto e = field.value().get(val)) return jsonError("annotations", e);
    model::Annotation a;
    if (base::Status st = decodeAnnotation(val, a); !st) return st;
    out[std::move(id)] = std::move(a);
  }
  return base::Ok();
}

}  // namespace

// ---- File text ----

std::string Encode(const std::map<std::string, model::Annotation>& data) {
  model::JsonWriter w(/*pretty=*/true);
  model::WriteJSON(w, data);
  return w.str();
}

base::Result<std::map<std::string, model::Annotation>> Decode(std::string_view text) {
  std::map<std::string, model::Annotation> out;
  base::Status s = withRootObject(text, /*allow_null=*/true, "annotations",
                                  [&](od::object& obj) { return decodeEntries(obj, out); });
  if (!s) return base::Error::Corrupt(s.error().message());
  return out;
}

base::Result<model::AnnotationPatch> DecodePatch(std::string_view json) {
  model::AnnotationPatch patch;
  base::Status s = withRootObject(
      json, /*allow_null=*/false, "annotation patch", [&](od::object& obj) -> base::Status {
        for (auto field : obj) {
          std::string_view key;
          if (auto e = field.unescaped_key().get(key)) return jsonError("annotation patch", e);
          od::value val;
          if (auto e = field.value().get(val)) return jsonError("annotation patch", e);
          simdjson::error_code e = simdjson::SUCCESS;
          if (key == "starred") {
            patch.starred.reset();
            e = readBool(val, patch.starred);
          } else if (key == "tags") {
            patch.tags.reset();
            e = readStrings(val, patch.tags);
          } else if (key == "note") {
            patch.note.reset();
            e = readString(val, patch.note);
          }
          if (e) return jsonError("annotation patch " + std::string(key), e);
        }
        return base::Ok();
      });
  if (!s) return s.error();
  return patch;
}

std::string DefaultPath() { return appdir::Path({"annotations.json"}); }

// ---- Store ----

std::unique_ptr<JSONStore> JSONStore::New(std::string path) {
  std::unique_ptr<JSONStore> store(new JSONStore(std::move(path)));
  std::lock_guard lock(store->mu_);
  // An unreadable file is remembered in unreadable_ and retried by Set.
  (void)store->load();
  return store;
}

// Replaces the map by the file's content. A missing file is an empty map; a
// file that does not decode is set aside as "<path>.corrupt" and the map starts
// empty; a file that cannot be read leaves the map alone and marks the store
// unreadable, with the reason as the error.
base::Status JSONStore::load() {
  base::Result<std::optional<std::string>> text = base::ReadFileIfExists(path_);
  if (!text) {
    unreadable_ = true;
    return base::Error::Unavailable("annotations file cannot be read: " + text.error().message() +
                                    "; not saving so that it is not replaced");
  }
  unreadable_ = false;
  data_.clear();
  if (!text->has_value()) return base::Ok();
  base::Result<std::map<std::string, model::Annotation>> decoded = Decode(**text);
  if (decoded) {
    data_ = std::move(*decoded);
  } else {
    (void)::rename(path_.c_str(), (path_ + ".corrupt").c_str());
  }
  return base::Ok();
}

std::unordered_map<std::string, model::Annotation> JSONStore::All() {
  std::lock_guard lock(mu_);
  return {data_.begin(), data_.end()};
}

base::Result<model::Annotation> JSONStore::Set(const std::string& id,
                                               const model::AnnotationPatch& patch) {
  std::lock_guard lock(mu_);
  // Saving while the file cannot be read would replace entries never loaded.
  if (unreadable_) {
    if (base::Status s = load(); !s) return s.error();
  }
  model::Annotation& current = data_[id];
  if (patch.starred) current.starred = *patch.starred;
  if (patch.tags) {
    if (patch.tags->empty()) {
      current.tags.reset();
    } else {
      current.tags = *patch.tags;
    }
  }
  if (patch.note) current.note = *patch.note;
  current.updated_at = base::Time::Now();
  model::Annotation result = current;
  if (base::Status s = flush(); !s) return s.error();
  return result;
}

base::Status JSONStore::flush() { return base::WriteFileAtomically(path_, Encode(data_)); }

}  // namespace annotations
