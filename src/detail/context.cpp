// The context report: a rough picture, by character counts, of what filled
// the model's context window between compactions, and how many tokens the
// last request actually carried.
#include "detail/detail.h"

#include <array>

#include "base/text.h"
#include "detail/record.h"
#include "detail/text.h"
#include "rawlog/rawlog.h"

namespace detail {

namespace {

enum Category : std::size_t {
  kFiles,
  kToolOutput,
  kThinking,
  kSubtasks,
  kUserText,
  kAssistantText,
  kInjected,
  kCategoryCount,
};

// Output order and labels.
constexpr std::array<std::string_view, kCategoryCount> kCategoryNames = {
    "引用文件", "工具输出", "Extended thinking", "子任务协调", "用户消息", "助手回复", "系统注入",
};

using Phase = std::array<std::int64_t, kCategoryCount>;

// About four characters per token; raw JSON counts as it stands in the file.
std::int64_t estimate(std::string_view text) {
  return static_cast<std::int64_t>(base::RuneCount(text) / 4);
}

// What kind of tool a record's toolUseResult came from.
Category classifyToolResult(const internal::ResultFacts& f) {
  if (f.has_agent_id || f.teammate_spawned) return kSubtasks;
  if (f.type_text && f.has_file) return kFiles;
  return kToolOutput;
}

}  // namespace

base::Result<model::ContextReport> BuildContext(const std::string& path) {
  std::vector<Phase> phases(1, Phase{});
  std::int64_t resident = 0;
  auto add = [&](Category c, std::int64_t est) {
    if (est >= 1) phases.back()[c] += est;
  };

  internal::RecordDecoder decoder;
  base::Status st = rawlog::ScanFile(path, [&](std::string_view line) {
    const internal::Record* r = decoder.Decode(line, rawlog::kLinePadding);
    if (r == nullptr) return;
    if (r->Type == "user") {
      // A message that does not decode takes its record with it, tool
      // result included.
      if (!r->MessageDecodes) return;
      if (auto s = internal::contentString(*r)) {
        add(kUserText, estimate(*s));
        return;
      }
      if (internal::MessageText t = internal::userMessageText(*r); t.found) {
        add(kUserText, estimate(t.text));
        return;
      }
      Category c = kToolOutput;
      for (const detail::internal::ContentBlock& b : r->Blocks) {
        if (b.Type == "tool_result") {
          c = classifyToolResult(r->Facts);
          break;
        }
      }
      // The result blocks repeat what toolUseResult holds; only the latter counts.
      if (!r->ToolUseResult.empty()) add(c, estimate(r->ToolUseResult));
    } else if (r->Type == "system") {
      if (r->Subtype == "compact_boundary") phases.emplace_back(Phase{});
    } else if (r->Type == "assistant") {
      if (r->HasUsage) resident = r->Usage.Input + r->Usage.CacheCreation + r->Usage.CacheRead;
      for (const detail::internal::ContentBlock& b : r->Blocks) {
        if (b.Type == "text") {
          add(kAssistantText, estimate(b.Text));
        } else if (b.Type == "thinking") {
          add(kThinking, estimate(b.Thinking));
        } else if (b.Type == "tool_use") {
          add(kToolOutput, estimate(b.Input));
        }
      }
    } else if (r->Type == "attachment") {
      add(kInjected, estimate(line));
    }
  });
  if (!st) return st.error();

  model::ContextReport report;
  report.WindowSize = kContextWindow;
  report.ResidentTokens = resident;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    model::ContextPhase p;
    p.Phase = static_cast<std::int64_t>(i + 1);
    std::vector<model::ContextCategory> cats;
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
      if (phases[i][c] <= 0) continue;
      cats.push_back({std::string(kCategoryNames[c]), phases[i][c]});
      p.TotalEstTokens += phases[i][c];
    }
    if (!cats.empty()) p.Categories = std::move(cats);
    report.Phases.push_back(std::move(p));
  }
  return report;
}

}  // namespace detail
