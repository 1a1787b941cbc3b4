#include "scancache/turn_texts.h"

#include <simdjson.h>

#include <array>

#include "base/text.h"
#include "elements/elements.h"
#include "rawlog/rawlog.h"

namespace scancache::fulltext {

namespace od = simdjson::ondemand;

std::string_view RoleName(Role r) {
  switch (r) {
    case Role::kUser:
      return "user";
    case Role::kAssistant:
      return "assistant";
    case Role::kTool:
      return "tool";
  }
  return "user";
}

namespace {

static_assert(rawlog::kLinePadding >= simdjson::SIMDJSON_PADDING,
              "lines are parsed in place within their padding");

// Appends `s` without the snippet marks U+0002 and U+0003 (single bytes that
// no other UTF-8 sequence contains), after `sep` when `out` is not empty.
void appendText(std::string& out, std::string_view s, std::string_view sep) {
  if (s.empty()) return;
  if (!out.empty()) out += sep;
  for (char c : s) {
    if (c != '\x02' && c != '\x03') out += c;
  }
}

bool contains(std::string_view line, std::string_view what) {
  return line.find(what) != std::string_view::npos;
}

// What the second reading of a line finds: the record's isMeta flag and its
// message content, a string or the text and thinking blocks of a list.
struct Content {
  bool is_meta = false;
  bool is_string = false;
  std::string text;  // the string, or the non-empty text blocks joined by "\n"
  std::vector<std::string> texts;  // the non-empty text blocks
  bool thinking = false;           // a non-empty thinking block
};

using error_code = simdjson::error_code;

error_code readBlocks(od::array& arr, Content& out) {
  for (auto element : arr) {
    od::value block;
    if (auto e = std::move(element).get(block)) return e;
    od::json_type t;
    if (auto e = block.type().get(t)) return e;
    if (t != od::json_type::object) continue;
    od::object obj;
    if (auto e = block.get_object().get(obj)) return e;
    std::string type, text, thinking;
    bool have_type = false, have_text = false, have_thinking = false;
    for (auto member : obj) {
      od::field f;
      if (auto e = std::move(member).get(f)) return e;
      std::string_view key;
      if (auto e = f.unescaped_key().get(key)) return e;
      std::string* dst = nullptr;
      bool* seen = nullptr;
      if (key == "type") {
        dst = &type, seen = &have_type;
      } else if (key == "text") {
        dst = &text, seen = &have_text;
      } else if (key == "thinking") {
        dst = &thinking, seen = &have_thinking;
      }
      if (dst == nullptr || *seen) continue;
      *seen = true;
      od::json_type vt;
      if (auto e = f.value().type().get(vt)) return e;
      if (vt != od::json_type::string) continue;
      std::string_view s;
      if (auto e = f.value().get_string().get(s)) return e;
      dst->assign(s);
    }
    if (type == "text" && !text.empty()) {
      if (!out.text.empty()) out.text += '\n';
      out.text += text;
      out.texts.push_back(std::move(text));
    } else if (type == "thinking" && !thinking.empty()) {
      out.thinking = true;
    }
  }
  return simdjson::SUCCESS;
}

error_code readMessage(od::value& v, Content& out) {
  od::json_type t;
  if (auto e = v.type().get(t)) return e;
  if (t != od::json_type::object) return simdjson::SUCCESS;
  od::object obj;
  if (auto e = v.get_object().get(obj)) return e;
  for (auto member : obj) {
    od::field f;
    if (auto e = std::move(member).get(f)) return e;
    std::string_view key;
    if (auto e = f.unescaped_key().get(key)) return e;
    if (key != "content") continue;
    od::json_type ct;
    if (auto e = f.value().type().get(ct)) return e;
    if (ct == od::json_type::string) {
      std::string_view s;
      if (auto e = f.value().get_string().get(s)) return e;
      out.is_string = true;
      out.text.assign(s);
    } else if (ct == od::json_type::array) {
      od::array arr;
      if (auto e = f.value().get_array().get(arr)) return e;
      if (auto e = readBlocks(arr, out)) return e;
    }
    return simdjson::SUCCESS;  // the first "content" counts
  }
  return simdjson::SUCCESS;
}

}  // namespace

struct TextCollector::Impl {
  od::parser parser;
  std::string copy;  // a repaired line with padding

  std::int64_t turn = 0;
  // The texts of the current turn, by role.
  std::array<std::string, 3> current;
  std::vector<TurnText> done;
  // The session detail's last event is a message of the person holding a
  // shell command or its output: shell output typed next joins it.
  bool after_local_command = false;

  // Reads `line` (followed by kLinePadding readable bytes) a second time.
  // False when simdjson refuses it even with invalid bytes replaced.
  bool read(std::string_view line, Content& out) {
    if (readAt(line.data(), line.size(), line.size() + rawlog::kLinePadding, out)) return true;
    copy = base::ToValidUTF8(line);
    if (copy == line) return false;
    const std::size_t n = copy.size();
    copy.append(simdjson::SIMDJSON_PADDING, ' ');
    out = Content{};
    return readAt(copy.data(), n, copy.size(), out);
  }

  bool readAt(const char* data, std::size_t len, std::size_t cap, Content& out) {
    od::document doc;
    if (parser.iterate(data, len, cap).get(doc)) return false;
    od::object obj;
    if (doc.get_object().get(obj)) return false;
    bool seen_meta = false, seen_message = false;
    for (auto member : obj) {
      od::field f;
      if (std::move(member).get(f)) return false;
      std::string_view key;
      if (f.unescaped_key().get(key)) return false;
      if (key == "isMeta" && !seen_meta) {
        seen_meta = true;
        od::json_type t;
        if (f.value().type().get(t)) return false;
        if (t == od::json_type::boolean && f.value().get_bool().get(out.is_meta)) return false;
      } else if (key == "message" && !seen_message) {
        seen_message = true;
        if (readMessage(f.value(), out)) return false;
      }
    }
    return true;
  }

  void flush() {
    for (std::size_t r = 0; r < current.size(); ++r) {
      if (current[r].empty()) continue;
      done.push_back(TurnText{turn, static_cast<Role>(r), std::move(current[r])});
      current[r].clear();
    }
  }

  // A message of the person that opens a turn. What came before the first
  // one counts toward it, as in the session detail.
  void openTurn(std::string_view text) {
    if (turn > 0) flush();
    ++turn;
    appendText(current[static_cast<std::size_t>(Role::kUser)], text, "\n\n");
    after_local_command = elements::isLocalCmd(text);
  }

  void onUser(std::string_view line, const elements::Line& l) {
    Content c;
    if (l.content_is_string) {
      // The summary scan has read the string; a second reading is needed
      // only for the flag.
      if (contains(line, "\"isMeta\"") && read(line, c)) {
        if (c.is_meta) return;
      }
      c.is_string = true;
      c.text.assign(l.content_string);
    } else {
      // Tool results: no typed text unless a text block sits beside them.
      if (!contains(line, "\"text\"") || !read(line, c)) return;
      if (c.is_meta || c.text.empty()) return;
    }
    elements::TypedText typed = elements::ClassifyTyped(c.text);
    switch (typed.kind) {
      case elements::TypedKind::kNone:
        return;
      case elements::TypedKind::kTask:
        after_local_command = false;
        return;
      case elements::TypedKind::kCommand:
        openTurn(typed.text);
        return;
      case elements::TypedKind::kUser:
        if (after_local_command && elements::isLocalCmdOutput(typed.text)) {
          appendText(current[static_cast<std::size_t>(Role::kUser)], typed.text, "\n");
          return;
        }
        openTurn(typed.text);
        return;
    }
  }

  void onAssistant(std::string_view line, const elements::Line& l) {
    std::string& tool = current[static_cast<std::size_t>(Role::kTool)];
    for (const elements::ToolUse& use : l.tool_uses) {
      if (use.name == "Bash") appendText(tool, use.command, "\n");
      appendText(tool, use.file_path, "\n");
    }
    if (!l.tool_uses.empty()) after_local_command = false;
    const bool want_thinking = after_local_command && contains(line, "\"thinking\"");
    if (!want_thinking && !contains(line, "\"text\"")) return;
    Content c;
    if (!read(line, c)) {
      // Nothing is indexed of a line that cannot be read; it may have
      // shown as an event.
      after_local_command = false;
      return;
    }
    if (c.is_string) return;  // a string content makes no event
    for (const std::string& t : c.texts) {
      appendText(current[static_cast<std::size_t>(Role::kAssistant)], t, "\n\n");
    }
    if (!c.texts.empty() || c.thinking) after_local_command = false;
  }
};

TextCollector::TextCollector() : impl_(std::make_unique<Impl>()) {}
TextCollector::~TextCollector() = default;

void TextCollector::OnLine(std::string_view line, const elements::Line& l, elements::Transcript from,
                           const elements::UsageChange&) {
  if (from == elements::Transcript::kSubagent) return;
  if (l.type == "user") {
    impl_->onUser(line, l);
  } else if (l.type == "assistant") {
    impl_->onAssistant(line, l);
  } else if (l.type == "system" && l.subtype == "compact_boundary") {
    impl_->after_local_command = false;
  }
}

std::vector<TurnText> TextCollector::Take() {
  impl_->flush();
  std::vector<TurnText> out = std::move(impl_->done);
  impl_->done.clear();
  return out;
}

base::Result<std::vector<TurnText>> ReadTexts(const std::string& path) {
  TextCollector texts;
  auto summary = scanner::ScanFile(path, &texts);
  if (!summary) return summary.error();
  return texts.Take();
}

}  // namespace scancache::fulltext
