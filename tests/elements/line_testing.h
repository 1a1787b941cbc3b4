// Helpers shared by the elements tests: comparing and printing Lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "elements/elements.h"

namespace elements_test {

// Works byte by byte, so bytes of invalid UTF-8 show exactly. Quotes and backslashes get a
// backslash, and control and non-ASCII bytes become \xNN: "é" prints as \xc3\xa9.
inline std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Only non-empty text fields, non-zero numbers and set flags are listed. Content appears only when
// content_is_string is set, and each tool use as its four quoted fields. A default Line prints as
// "{}", so a failure message shows just the fields that differ from the default.
inline std::string Describe(const elements::Line& l) {
  std::string s;
  auto text = [&](const char* name, std::string_view v) {
    if (!v.empty()) s.append(name).append("=").append(Quote(v)).append(" ");
  };
  auto num = [&](const char* name, long long v) {
    if (v != 0) s.append(name).append("=").append(std::to_string(v)).append(" ");
  };
  text("Type", l.type);
  text("CWD", l.cwd);
  text("Branch", l.branch);
  text("Timestamp", l.timestamp);
  text("Model", l.model);
  text("Subtype", l.subtype);
  text("CustomTitle", l.custom_title);
  text("AITitle", l.ai_title);
  text("RequestID", l.request_id);
  text("MessageID", l.message_id);
  num("Input", l.input);
  num("Output", l.output);
  num("CacheCreation", l.cache_creation);
  num("CacheRead", l.cache_read);
  num("DurationMs", l.duration_ms);
  if (l.has_duration) s += "HasDuration ";
  if (l.has_usage) s += "HasUsage ";
  if (l.content_is_string) s.append("Content=").append(Quote(l.content_string)).append(" ");
  for (const elements::ToolUse& u : l.tool_uses) {
    s.append("Tool(").append(Quote(u.name)).append(",").append(Quote(u.skill)).append(",");
    s.append(Quote(u.command)).append(",").append(Quote(u.file_path)).append(") ");
  }
  return s.empty() ? "{}" : "{ " + s + "}";
}

// An expected Line, built field by field: W().Type("user").Input(3).HasUsage().
// The Line it gives views the W's tool uses: keep the W alive while using it.
struct W {
  // Holds every expected field except the tool uses, which are kept in uses and attached on
  // conversion.
  elements::Line l;
  std::vector<elements::ToolUse> uses;
  W& Type(std::string_view v) {
    l.type = v;
    return *this;
  }
  W& CWD(std::string_view v) {
    l.cwd = v;
    return *this;
  }
  W& Branch(std::string_view v) {
    l.branch = v;
    return *this;
  }
  W& Timestamp(std::string_view v) {
    l.timestamp = v;
    return *this;
  }
  W& Model(std::string_view v) {
    l.model = v;
    return *this;
  }
  W& Subtype(std::string_view v) {
    l.subtype = v;
    return *this;
  }
  W& CustomTitle(std::string_view v) {
    l.custom_title = v;
    return *this;
  }
  W& AITitle(std::string_view v) {
    l.ai_title = v;
    return *this;
  }
  W& RequestID(std::string_view v) {
    l.request_id = v;
    return *this;
  }
  W& MessageID(std::string_view v) {
    l.message_id = v;
    return *this;
  }
  W& Input(std::int64_t v) {
    l.input = v;
    return *this;
  }
  W& Output(std::int64_t v) {
    l.output = v;
    return *this;
  }
  W& CacheCreation(std::int64_t v) {
    l.cache_creation = v;
    return *this;
  }
  W& CacheRead(std::int64_t v) {
    l.cache_read = v;
    return *this;
  }
  W& DurationMs(std::int64_t v) {
    l.duration_ms = v;
    return *this;
  }
  W& HasDuration() {
    l.has_duration = true;
    return *this;
  }
  W& HasUsage() {
    l.has_usage = true;
    return *this;
  }
  // message.content as a string.
  W& Content(std::string_view v) {
    l.content_string = v;
    l.content_is_string = true;
    return *this;
  }
  // One tool_use block of message.content: name, input.skill, input.command,
  // input.file_path.
  W& Tool(std::string_view name, std::string_view skill = {}, std::string_view command = {},
          std::string_view file_path = {}) {
    // Fields go in the order name, skill, command, file_path, with unset ones left empty.
    uses.push_back({name, skill, command, file_path});
    return *this;
  }
  // Copies l and attaches the collected uses, so each conversion yields a separate Line.
  operator elements::Line() const {  // NOLINT: implicit on purpose
    elements::Line out = l;
    out.tool_uses = uses;
    return out;
  }
};

// Tool uses must match in count and in order, with all four fields compared.
inline bool SameToolUses(const elements::Line& a, const elements::Line& b) {
  if (a.tool_uses.size() != b.tool_uses.size()) return false;
  for (std::size_t i = 0; i < a.tool_uses.size(); ++i) {
    const elements::ToolUse& x = a.tool_uses[i];
    const elements::ToolUse& y = b.tool_uses[i];
    if (x.name != y.name || x.skill != y.skill || x.command != y.command ||
        x.file_path != y.file_path) {
      return false;
    }
  }
  return true;
}

// Compares every field of Line one by one, tool uses included, and is used to compare a result
// with its expected Line.
inline bool Same(const elements::Line& a, const elements::Line& b) {
  return a.type == b.type && a.cwd == b.cwd && a.branch == b.branch && a.timestamp == b.timestamp &&
         a.model == b.model && a.subtype == b.subtype && a.custom_title == b.custom_title &&
         a.ai_title == b.ai_title && a.request_id == b.request_id && a.message_id == b.message_id &&
         a.input == b.input && a.output == b.output && a.cache_creation == b.cache_creation &&
         a.cache_read == b.cache_read && a.duration_ms == b.duration_ms &&
         a.has_duration == b.has_duration && a.has_usage == b.has_usage &&
         a.content_string == b.content_string && a.content_is_string == b.content_is_string &&
         SameToolUses(a, b);
}

// A rune of size 1 is accepted only for an ASCII byte. A one-byte result on a byte of 0x80 or
// above is taken as an invalid sequence.
inline bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    if (r.size == 1 && static_cast<unsigned char>(s[i]) >= 0x80) return false;
    i += static_cast<std::size_t>(r.size);
  }
  return true;
}

// Whether every text field of the Line is valid UTF-8.
inline bool AllValidUTF8(const elements::Line& l) {
  // Checks the eleven text fields of the Line itself, then the four fields of each tool use.
  for (std::string_view v :
       {l.type, l.cwd, l.branch, l.timestamp, l.model, l.subtype, l.custom_title, l.ai_title,
        l.request_id, l.message_id, l.content_string}) {
    if (!ValidUTF8(v)) return false;
  }
  for (const elements::ToolUse& u : l.tool_uses) {
    for (std::string_view v : {u.name, u.skill, u.command, u.file_path}) {
      if (!ValidUTF8(v)) return false;
    }
  }
  return true;
}

}  // namespace elements_test
