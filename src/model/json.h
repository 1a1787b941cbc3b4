// The one JSON writer of the program. Every reply, store file and export goes
// through it so that they share one set of rules:
//  - HTML-sensitive characters are escaped (\u003c, \u003e, \u0026), as are
//    U+2028 and U+2029; invalid UTF-8 is written as \ufffd;
//  - doubles are written in the shortest form that reads back the same;
//  - times are RFC 3339 in the zone they carry;
//  - raw JSON values are embedded as they are (re-indented when pretty);
//  - optional two-space indentation, and a newline after the document.
// Map keys are sorted by the callers that write maps (WriteSortedMap below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"

namespace model {

class JsonWriter {
 public:
  explicit JsonWriter(bool pretty = false) : pretty_(pretty) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view s);
  void Int(std::int64_t v);
  void Double(double v);
  void Bool(bool v);
  void Null();
  void Time(const base::Time& t);
  // A JSON value copied from elsewhere; an empty text is written as null.
  void Raw(std::string_view json);

  // The document so far, and the finished document with its trailing newline.
  const std::string& str() const { return out_; }
  std::string Finish() &&;

 private:
  void beforeValue();
  void endContainer(char close);
  void indent(std::size_t depth);

  struct Level {
    bool first = true;
  };
  std::string out_;
  std::vector<Level> stack_;
  bool pretty_;
  bool after_key_ = false;
};

// Appends s as a JSON string literal (with quotes) under the writer's rules.
void AppendQuoted(std::string& out, std::string_view s);
// Appends a JSON value re-indented by two spaces at the given depth.
void AppendIndented(std::string& out, std::string_view json, std::size_t depth);

}  // namespace model
