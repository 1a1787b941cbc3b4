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

inline std::string Describe(const elements::Line& l) {
  std::string s;
  auto text = [&](const char* name, std::string_view v) {
    if (!v.empty()) s.append(name).append("=").append(Quote(v)).append(" ");
  };
  auto num = [&](const char* name, long long v) {
    if (v != 0) s.append(name).append("=").append(std::to_string(v)).append(" ");
  };
  text("Type", l.Type);
  text("CWD", l.CWD);
  text("Branch", l.Branch);
  text("Timestamp", l.Timestamp);
  text("Model", l.Model);
  text("Subtype", l.Subtype);
  text("CustomTitle", l.CustomTitle);
  text("AITitle", l.AITitle);
  text("RequestID", l.RequestID);
  text("MessageID", l.MessageID);
  num("Input", l.Input);
  num("Output", l.Output);
  num("CacheCreation", l.CacheCreation);
  num("CacheRead", l.CacheRead);
  num("DurationMs", l.DurationMs);
  if (l.HasDuration) s += "HasDuration ";
  if (l.HasUsage) s += "HasUsage ";
  if (l.ContentIsString) s.append("Content=").append(Quote(l.ContentString)).append(" ");
  for (const elements::ToolUse& u : l.ToolUses) {
    s.append("Tool(").append(Quote(u.Name)).append(",").append(Quote(u.Skill)).append(",");
    s.append(Quote(u.Command)).append(",").append(Quote(u.FilePath)).append(") ");
  }
  return s.empty() ? "{}" : "{ " + s + "}";
}

// An expected Line, built field by field: W().Type("user").Input(3).HasUsage().
// The Line it gives views the W's tool uses: keep the W alive while using it.
struct W {
  elements::Line l;
  std::vector<elements::ToolUse> uses;
  W& Type(std::string_view v) {
    l.Type = v;
    return *this;
  }
  W& CWD(std::string_view v) {
    l.CWD = v;
    return *this;
  }
  W& Branch(std::string_view v) {
    l.Branch = v;
    return *this;
  }
  W& Timestamp(std::string_view v) {
    l.Timestamp = v;
    return *this;
  }
  W& Model(std::string_view v) {
    l.Model = v;
    return *this;
  }
  W& Subtype(std::string_view v) {
    l.Subtype = v;
    return *this;
  }
  W& CustomTitle(std::string_view v) {
    l.CustomTitle = v;
    return *this;
  }
  W& AITitle(std::string_view v) {
    l.AITitle = v;
    return *this;
  }
  W& RequestID(std::string_view v) {
    l.RequestID = v;
    return *this;
  }
  W& MessageID(std::string_view v) {
    l.MessageID = v;
    return *this;
  }
  W& Input(std::int64_t v) {
    l.Input = v;
    return *this;
  }
  W& Output(std::int64_t v) {
    l.Output = v;
    return *this;
  }
  W& CacheCreation(std::int64_t v) {
    l.CacheCreation = v;
    return *this;
  }
  W& CacheRead(std::int64_t v) {
    l.CacheRead = v;
    return *this;
  }
  W& DurationMs(std::int64_t v) {
    l.DurationMs = v;
    return *this;
  }
  W& HasDuration() {
    l.HasDuration = true;
    return *this;
  }
  W& HasUsage() {
    l.HasUsage = true;
    return *this;
  }
  // message.content as a string.
  W& Content(std::string_view v) {
    l.ContentString = v;
    l.ContentIsString = true;
    return *this;
  }
  // One tool_use block of message.content: name, input.skill, input.command,
  // input.file_path.
  W& Tool(std::string_view name, std::string_view skill = {}, std::string_view command = {},
          std::string_view file_path = {}) {
    uses.push_back({name, skill, command, file_path});
    return *this;
  }
  operator elements::Line() const {  // NOLINT: implicit on purpose
    elements::Line out = l;
    out.ToolUses = uses;
    return out;
  }
};

inline bool SameToolUses(const elements::Line& a, const elements::Line& b) {
  if (a.ToolUses.size() != b.ToolUses.size()) return false;
  for (std::size_t i = 0; i < a.ToolUses.size(); ++i) {
    const elements::ToolUse& x = a.ToolUses[i];
    const elements::ToolUse& y = b.ToolUses[i];
    if (x.Name != y.Name || x.Skill != y.Skill || x.Command != y.Command ||
        x.FilePath != y.FilePath) {
      return false;
    }
  }
  return true;
}

inline bool Same(const elements::Line& a, const elements::Line& b) {
  return a.Type == b.Type && a.CWD == b.CWD && a.Branch == b.Branch && a.Timestamp == b.Timestamp &&
         a.Model == b.Model && a.Subtype == b.Subtype && a.CustomTitle == b.CustomTitle &&
         a.AITitle == b.AITitle && a.RequestID == b.RequestID && a.MessageID == b.MessageID &&
         a.Input == b.Input && a.Output == b.Output && a.CacheCreation == b.CacheCreation &&
         a.CacheRead == b.CacheRead && a.DurationMs == b.DurationMs &&
         a.HasDuration == b.HasDuration && a.HasUsage == b.HasUsage &&
         a.ContentString == b.ContentString && a.ContentIsString == b.ContentIsString &&
         SameToolUses(a, b);
}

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
  for (std::string_view v : {l.Type, l.CWD, l.Branch, l.Timestamp, l.Model, l.Subtype,
                             l.CustomTitle, l.AITitle, l.RequestID, l.MessageID, l.ContentString}) {
    if (!ValidUTF8(v)) return false;
  }
  for (const elements::ToolUse& u : l.ToolUses) {
    for (std::string_view v : {u.Name, u.Skill, u.Command, u.FilePath}) {
      if (!ValidUTF8(v)) return false;
    }
  }
  return true;
}

}  // namespace elements_test
