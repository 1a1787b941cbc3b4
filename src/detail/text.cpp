/*
 * Builds the texts the session detail shows from decoded records and raw strings: the typed text
 * of a user record, task-notification bodies and one-line turn titles. formatTaskNotification
 * pulls the status, summary and result tags, picks a symbol from the lowercased status, and shows
 * the result as indented JSON, a plain fence or bare text. summarize unwraps a shell-input or
 * command-output tag, keeps only the first line and cuts it at 80 code points.
 */
#include "detail/text.h"

#include <array>

#include "base/json_text.h"
#include "base/text.h"
#include "elements/elements.h"
#include "model/json.h"

namespace detail::internal {

namespace {

struct StatusSymbol {
  std::string_view status;
  std::string_view symbol;
};

// Entries are lowercase because statusEmoji compares against the lowercased status; a status not
// listed, or an empty one, gets kDefaultSymbol.
constexpr StatusSymbol kStatusSymbols[] = {
    {"error", "❌"},     {"failed", "❌"},  {"killed", "🚫"},    {"canceled", "🚫"},
    {"cancelled", "🚫"}, {"success", "✅"}, {"completed", "✅"}, {"succeeded", "✅"},
};
constexpr std::string_view kDefaultSymbol = "\u2139\uFE0F";

}  // namespace

std::optional<std::string_view> contentString(const Record& r) {
  if (r.content != ContentKind::kString) return std::nullopt;
  return r.content_string;
}

MessageText userMessageText(const Record& r) {
  // A string content counts as found even when empty; blocks count only when some text block has
  // text.
  if (r.content == ContentKind::kString) return {std::string(r.content_string), true};
  MessageText out;
  for (const detail::internal::ContentBlock& b : r.blocks) {
    if (b.type != "text" || b.text.empty()) continue;
    // Empty text blocks are skipped before the separator, so blocks "a", "", "b" give "a\nb".
    if (!out.text.empty()) out.text += '\n';
    out.text += b.text;
  }
  out.found = !out.text.empty();
  return out;
}

std::string statusText(std::string_view status) {
  if (status.empty()) return "任务";
  return "任务 · " + std::string(status);
}

std::string_view statusEmoji(std::string_view status) {
  std::string lower = base::ToLower(status);
  for (const StatusSymbol& s : kStatusSymbols) {
    if (s.status == lower) return s.symbol;
  }
  return kDefaultSymbol;
}

std::optional<std::string> prettyJSON(std::string_view s) {
  // By the grammar alone: a big number, deep nesting or a lone surrogate
  // escape is still JSON, and its tokens are shown as written. Invalid UTF-8
  // is replaced when the text is written out.
  if (!base::IsJSONValue(s)) return std::nullopt;
  std::string out;
  model::AppendIndented(out, s, 0);
  return out;
}

bool looksLikeJSON(std::string_view s) {
  std::string_view t = base::TrimSpace(s);
  return t.starts_with('{') || t.starts_with('[');
}

std::string formatTaskNotification(std::string_view s) {
  std::string_view status = base::TrimSpace(elements::ExtractTag(s, "status"));
  std::string_view summary = base::TrimSpace(elements::ExtractTag(s, "summary"));
  std::string_view result = base::TrimSpace(elements::ExtractTag(s, "result"));

  std::string out(statusEmoji(status));
  out += ' ';
  if (!summary.empty()) {
    out += summary;
  } else {
    out += statusText(status);
  }
  // Without a result the text ends after the summary line, with no blank line.
  if (result.empty()) return out;
  out += "\n\n";
  if (auto pretty = prettyJSON(result)) {
    out += "```json\n";
    out += *pretty;
    out += "\n```";
  } else if (looksLikeJSON(result)) {
    out += "```\n";
    out += result;
    out += "\n```";
  } else {
    out += result;
  }
  return out;
}

std::string summarize(std::string_view text) {
  constexpr std::string_view kBashIn = "<bash-input>";
  constexpr std::string_view kBashInEnd = "</bash-input>";
  constexpr std::string_view kStdout = "<local-command-stdout>";
  constexpr std::string_view kStdoutEnd = "</local-command-stdout>";
  constexpr std::size_t kMaxRunes = 80;

  std::string t(base::TrimSpace(text));
  // "<bash-input>ls</bash-input>" becomes "$ ls"; without the closing tag the whole rest is kept.
  if (std::string_view(t).starts_with(kBashIn)) {
    std::string_view rest = std::string_view(t).substr(kBashIn.size());
    if (std::size_t end = rest.find(kBashInEnd); end != std::string_view::npos) {
      rest = rest.substr(0, end);
    }
    t = "$ " + std::string(base::TrimSpace(rest));
  }
  // Runs after the shell step as well, on the already trimmed text.
  if (std::string_view(t).starts_with(kStdout)) {
    std::string_view rest = std::string_view(t).substr(kStdout.size());
    if (std::size_t end = rest.find(kStdoutEnd); end != std::string_view::npos) {
      rest = rest.substr(0, end);
    }
    t = std::string(base::TrimSpace(rest));
  }
  // Only the first line is kept, trimmed again, so a title never spans lines.
  if (std::size_t nl = t.find('\n'); nl != std::string::npos) {
    t = std::string(base::TrimSpace(std::string_view(t).substr(0, nl)));
  }
  // The cut counts code points rather than bytes, so a multibyte character is never split: a
  // 100-character line keeps its first 80 and gains "…".
  if (base::RuneCount(t) <= kMaxRunes) return t;
  std::string out;
  std::size_t i = 0;
  for (std::size_t n = 0; n < kMaxRunes; ++n) {
    base::Rune r = base::DecodeRune(t, i);
    base::AppendRune(out, r.value);
    i += static_cast<std::size_t>(r.size);
  }
  out += "…";
  return out;
}

}  // namespace detail::internal
