/*
 * Decodes a small JSON request body with simdjson's DOM parser into a map of strings and a map of
 * integers, holding only the names the caller asks for. Each requested name is looked up by
 * scanning the object's members, so other keys are ignored. Also builds the Content-Disposition
 * value for downloads, choosing between a plain quoted name and an encoded form.
 */
#include "httpapi/json_body.h"

#include <simdjson.h>

#include <cmath>

namespace httpapi {

std::optional<BodyFields> DecodeBody(std::string_view json,
                                     std::initializer_list<FieldSpec> fields) {
  // The DOM parser needs padded input, so the body is copied into a padded buffer.
  simdjson::padded_string padded(json);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(padded).get(root)) return std::nullopt;
  BodyFields out;
  // A top-level null decodes as an object with no fields.
  if (root.is_null()) return out;
  simdjson::dom::object obj;
  if (root.get_object().get(obj)) return std::nullopt;
  for (const FieldSpec& f : fields) {
    simdjson::dom::element v;
    // The first member of a name wins, as for every decoder of the program.
    bool found = false;
    for (auto member : obj) {
      if (member.key == f.name) {
        v = member.value;
        found = true;
        break;
      }
    }
    // A null member counts as absent rather than as a type error.
    if (!found || v.is_null()) continue;
    if (f.kind == FieldSpec::Kind::kString) {
      std::string_view s;
      if (v.get_string().get(s)) return std::nullopt;
      out.strings.emplace(std::string(f.name), std::string(s));
    } else {
      std::int64_t i = 0;
      // A number written as a double passes only if it has no fraction: 3.0 becomes 3, while 3.5,
      // strings and booleans fail the whole decode.
      if (v.get_int64().get(i)) {
        double d = 0;
        if (v.get_double().get(d) || d != std::trunc(d)) return std::nullopt;
        i = static_cast<std::int64_t>(d);
      }
      out.ints.emplace(std::string(f.name), i);
    }
  }
  return out;
}

std::string AttachmentDisposition(std::string_view name) {
  // An empty name is not plain, so it gets the fallback form with an empty filename.
  bool safe = !name.empty();
  for (unsigned char c : name) {
    safe = safe && (std::isalnum(c) || c == '.' || c == '-' || c == '_');
  }
  if (safe) return "attachment; filename=\"" + std::string(name) + "\"";
  std::string fallback;
  std::string encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Example: "a b.md" gives the fallback "a_b.md" and the encoded "a%20b.md". Each non-plain byte
  // is escaped separately, so multi-byte UTF-8 survives in filename*.
  for (unsigned char c : name) {
    bool plain = std::isalnum(c) || c == '.' || c == '-' || c == '_';
    fallback += plain ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace httpapi
