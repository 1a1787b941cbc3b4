// Decoding the small JSON request bodies of the API (title, message): the
// string, boolean and integer members of one object. Keys the caller does not
// ask for are ignored; a member of the wrong type is a decoding failure; a
// body of JSON null decodes as an empty object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace httpapi {

struct BodyFields {
  std::map<std::string, std::string, std::less<>> strings;
  std::map<std::string, std::int64_t, std::less<>> ints;
};

struct FieldSpec {
  std::string_view name;
  enum class Kind { kString, kInt } kind;
};

// nullopt when the body is not a JSON object (or null), or a named member has
// another type than asked (null members count as absent).
std::optional<BodyFields> DecodeBody(std::string_view json,
                                     std::initializer_list<FieldSpec> fields);

// A Content-Disposition value for a download named `name`: plain
// filename="..." for safe names, with an RFC 5987 filename* beside a
// sanitised fallback otherwise.
std::string AttachmentDisposition(std::string_view name);

}  // namespace httpapi
