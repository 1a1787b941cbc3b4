// Claude Code's command tags (<command-name>, <command-args>, …) and the
// text clean-up behind session titles.
#include "elements/elements.h"

#include "base/text.h"
#include "elements/internal.h"

namespace elements {

// Returns empty when "<tag" or its ">" is missing; with no closing tag the rest of the text is the
// content, e.g. "<command-name>/foo</command-name>" gives "/foo".
std::string_view ExtractTag(std::string_view text, std::string_view tag) {
  std::string open = "<" + std::string(tag);
  std::size_t i = text.find(open);
  if (i == std::string_view::npos) return {};
  std::size_t gt = text.find('>', i);
  if (gt == std::string_view::npos) return {};
  std::string_view rest = text.substr(gt + 1);
  std::string close = "</" + std::string(tag) + ">";
  std::size_t j = rest.find(close);
  return j == std::string_view::npos ? rest : rest.substr(0, j);
}

// Name and arguments are trimmed and joined by one space, e.g. "/model" and "opus" give "/model
// opus"; an empty name gives the default result.
SlashCommandResult SlashCommand(std::string_view text) {
  std::string_view name = base::TrimSpace(ExtractTag(text, "command-name"));
  if (name.empty()) return {};
  std::string_view args = base::TrimSpace(ExtractTag(text, "command-args"));
  std::string cmd(name);
  if (!args.empty()) cmd.append(" ").append(args);
  return {std::move(cmd), true};
}

std::string stripTag(std::string_view text, std::string_view tag) {
  std::string out(text);
  std::string open = "<" + std::string(tag);
  std::string close = "</" + std::string(tag) + ">";
  std::size_t from = 0;
  for (;;) {
    std::size_t i = out.find(open, from);
    if (i == std::string::npos) break;
    std::size_t j = out.find(close, i);
    // An opening tag with no closing tag drops everything from it to the end.
    if (j == std::string::npos) {
      out.resize(i);
      break;
    }
    // Removes the whole element, both tags included.
    out.erase(i, j + close.size() - i);
    // Nothing before i held an opening tag; a new one can only span the join.
    from = i >= open.size() ? i - open.size() + 1 : 0;
  }
  return out;
}

std::string cleanUserText(std::string_view text) {
  // Each tag is stripped from the previous result, in this order, before the final trim.
  std::string s = stripTag(text, "command-message");
  s = stripTag(s, "command-name");
  s = stripTag(s, "command-args");
  s = stripTag(s, "system-reminder");
  return std::string(base::TrimSpace(s));
}

std::string truncate(std::string_view text, std::size_t n) {
  text = base::TrimSpace(text);
  std::size_t i = 0, count = 0;
  // Counts up to n code points, each step advancing by the decoded character's byte length.
  while (i < text.size() && count < n) {
    i += static_cast<std::size_t>(base::DecodeRune(text, i).size);
    ++count;
  }
  // Text that fits within n code points comes back trimmed, without an ellipsis.
  if (i >= text.size()) return std::string(text);
  // E.g. "hello world" with n 5 cuts at byte 5, giving "hello…" after trimming.
  std::string cut = base::ToValidUTF8(text.substr(0, i));
  std::string out(base::TrimSpace(cut));
  out += "\u2026";
  return out;
}

}  // namespace elements
