// What the person typed in a user record, as the session detail reads it:
// which kind of message the text is and the text shown for it. The session
// detail and the scan cache's message index share these rules, so that the
// index numbers turns exactly as the detail does.
#include "elements/elements.h"

#include <array>

#include "base/text.h"
#include "elements/internal.h"

namespace elements {

namespace {

// Wrappers that Claude Code puts around what the person typed, removed in
// this order.
constexpr std::array<std::string_view, 5> kWrapperTags = {
    "command-message", "command-name", "command-args", "system-reminder", "local-command-caveat",
};

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

TypedText ClassifyTyped(std::string_view typed) {
  if (isSkillDoc(typed)) return {};
  if (SlashCommandResult cmd = SlashCommand(typed); cmd.found) {
    return {TypedKind::kCommand, std::move(cmd.command)};
  }
  if (isTaskNotification(typed)) {
    if (isStoppedNoiseNotification(typed)) return {};
    return {TypedKind::kTask, std::string(typed)};
  }
  if (isTeammateMessage(typed)) return {};
  std::string s = cleanText(typed);
  if (s.empty()) return {};
  return {TypedKind::kUser, std::move(s)};
}

bool isSkillDoc(std::string_view s) {
  return base::TrimSpace(s).starts_with("Base directory for this skill:");
}

bool isTaskNotification(std::string_view s) {
  return base::TrimSpace(s).starts_with("<task-notification>");
}

bool isStoppedNoiseNotification(std::string_view s) {
  std::string status = base::ToLower(base::TrimSpace(ExtractTag(s, "status")));
  return status == "stopped" && base::TrimSpace(ExtractTag(s, "result")).empty();
}

bool isTeammateMessage(std::string_view s) {
  return s.find("<teammate-message") != std::string_view::npos;
}

bool isLocalCmdOutput(std::string_view s) {
  return s.starts_with("<bash-stdout>") || s.starts_with("<bash-stderr>") ||
         s.starts_with("<local-command-stderr>");
}

bool isLocalCmd(std::string_view s) { return s.starts_with("<bash-input>") || isLocalCmdOutput(s); }

std::string stripTerminalEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && isASCIILetter(s[j])) {
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string cleanText(std::string_view s) {
  std::string t(s);
  for (std::string_view tag : kWrapperTags) {
    std::string open = "<" + std::string(tag);
    std::string close = "</" + std::string(tag) + ">";
    for (;;) {
      std::size_t start = t.find(open);
      if (start == std::string::npos) break;
      std::size_t end = t.find(close, start);
      if (end == std::string::npos) {
        // An unclosed wrapper hides everything after it.
        t.resize(start);
        break;
      }
      t.erase(start, end + close.size() - start);
    }
  }
  if (t.find('\x1b') != std::string::npos) t = stripTerminalEscapes(t);
  return std::string(base::TrimSpace(t));
}

}  // namespace elements
