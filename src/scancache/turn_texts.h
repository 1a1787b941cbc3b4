// What the message index holds of one session: per turn, the person's typed
// texts (cleaned as the session detail shows them), the assistant's texts,
// and the Bash commands and file paths of the tool calls. Thinking and tool
// output are left out: they would make the index several times larger for
// little value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "scanner/scanner.h"

namespace scancache::fulltext {

enum class Role : std::uint8_t { kUser = 0, kAssistant = 1, kTool = 2 };

// "user", "assistant", "tool".
std::string_view RoleName(Role r);

// One role's texts of one turn, joined by blank lines (tool calls by line
// breaks). Turns are numbered as the session detail numbers them: the first
// message of the person opens turn 1, and anything before it counts toward
// turn 1 as well (turn 0 only in a session without any message of the
// person). U+0002 and U+0003, the marks of search snippets, are removed.
struct TurnText {
  std::int64_t turn = 0;
  Role role = Role::kUser;
  std::string text;

  bool operator==(const TurnText&) const = default;
};

// Collects the TurnTexts of one transcript from the lines a summary scan
// reads; sub-agent lines are ignored. A line is read a second time only when
// it can hold an indexed text (a "text" member) or its answer changes the
// numbering (an "isMeta" member). One thread at a time.
class TextCollector final : public scanner::LineObserver {
 public:
  TextCollector();
  ~TextCollector() override;
  TextCollector(const TextCollector&) = delete;
  TextCollector& operator=(const TextCollector&) = delete;

  void OnLine(std::string_view line, const elements::Line& extracted, elements::Transcript from,
              const elements::UsageChange& usage) override;

  // The texts so far, by turn, then in the order user, assistant, tool.
  // Leaves the collector empty.
  std::vector<TurnText> Take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The TurnTexts of the transcript at `path`, from one reading of it (the
// message indexer's, apart from the scan's).
base::Result<std::vector<TurnText>> ReadTexts(const std::string& path);
using ReadTextsFunc = std::function<base::Result<std::vector<TurnText>>(const std::string& path)>;

}  // namespace scancache::fulltext
