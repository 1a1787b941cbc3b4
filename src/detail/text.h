// The text functions of the session detail: what a user record's content
// holds, what kind of message it is (typed text, a skill body, a task
// notification, a teammate message, shell output), and the texts shown for
// it. All pure; none fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "detail/record.h"
#include "elements/elements.h"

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

// Shared with the scan cache's message index (elements.h).
using elements::cleanText;
using elements::isLocalCmd;
using elements::isLocalCmdOutput;
using elements::isSkillDoc;
using elements::isStoppedNoiseNotification;
using elements::isTaskNotification;
using elements::isTeammateMessage;
using elements::stripTerminalEscapes;

// ---- Texts ----

// "<symbol> <summary or status>", then the result (fenced when it is JSON).
std::string formatTaskNotification(std::string_view s);
std::string statusText(std::string_view status);
std::string_view statusEmoji(std::string_view status);
// `s` re-indented by two spaces when it is one valid JSON value.
std::optional<std::string> prettyJSON(std::string_view s);
bool looksLikeJSON(std::string_view s);

// A one-line turn title of at most 80 code points (plus "…").
std::string summarize(std::string_view text);

}  // namespace detail::internal
