// The text functions of the session detail: what a user record's content
// holds, what kind of message it is (typed text, a skill body, a task
// notification, a teammate message, shell output), and the texts shown for
// it. All pure; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "detail/record.h"

namespace detail::internal {

// ---- Content of a decoded record ----

// The content when it is a JSON string (an empty one counts).
std::optional<std::string_view> contentString(const Record& r);

struct MessageText {
  std::string text;
  bool found = false;
};
// The content string (found even when empty), or else the non-empty text
// blocks joined with "\n" (found when that is not empty).
MessageText userMessageText(const Record& r);

// ---- Classification of a user record's typed text ----

bool isSkillDoc(std::string_view s);
bool isTaskNotification(std::string_view s);
// A "stopped" notification without a result: noise that the detail drops.
bool isStoppedNoiseNotification(std::string_view s);
bool isTeammateMessage(std::string_view s);
bool isLocalCmdOutput(std::string_view s);
bool isLocalCmd(std::string_view s);

// ---- Texts ----

// The typed text without command wrappers, reminders, caveats and terminal
// escape sequences, trimmed.
std::string cleanText(std::string_view s);
// "<symbol> <summary or status>", then the result (fenced when it is JSON).
std::string formatTaskNotification(std::string_view s);
std::string statusText(std::string_view status);
std::string_view statusEmoji(std::string_view status);
// `s` re-indented by two spaces when it is one valid JSON value.
std::optional<std::string> prettyJSON(std::string_view s);
bool looksLikeJSON(std::string_view s);

// A one-line turn title of at most 80 code points (plus "…").
std::string summarize(std::string_view text);

// Removes every ESC '[' [0-9;]* letter sequence (terminal colours, cursor moves).
std::string stripTerminalEscapes(std::string_view s);

}  // namespace detail::internal
