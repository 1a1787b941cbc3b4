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
    if (r->type == "user") {
      // A message that does not decode takes its record with it, tool
      // result included.
      if (!r->message_decodes) return;
      if (auto s = internal::contentString(*r)) {
        add(kUserText, estimate(*s));
        return;
      }
      if (internal::MessageText t = internal::userMessageText(*r); t.found) {
        add(kUserText, estimate(t.text));
        return;
      }
      Category c = kToolOutput;
      for (const detail::internal::ContentBlock& b : r->blocks) {
        if (b.type == "tool_result") {
          c = classifyToolResult(r->facts);
          break;
        }
      }
      // The result blocks repeat what toolUseResult holds; only the latter counts.
      if (!r->tool_use_result.empty()) add(c, estimate(r->tool_use_result));
    } else if (r->type == "system") {
      if (r->subtype == "compact_boundary") phases.emplace_back(Phase{});
    } else if (r->type == "assistant") {
      if (r->has_usage) resident = r->usage.input + r->usage.cache_creation + r->usage.cache_read;
      for (const detail::internal::ContentBlock& b : r->blocks) {
        if (b.type == "text") {
          add(kAssistantText, estimate(b.text));
        } else if (b.type == "thinking") {
          add(kThinking, estimate(b.thinking));
        } else if (b.type == "tool_use") {
          add(kToolOutput, estimate(b.input));
        }
      }
    } else if (r->type == "attachment") {
      add(kInjected, estimate(line));
    }
  });
  if (!st) return st.error();

  model::ContextReport report;
  report.window_size = kContextWindow;
  report.resident_tokens = resident;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    model::ContextPhase p;
    p.phase = static_cast<std::int64_t>(i + 1);
    std::vector<model::ContextCategory> cats;
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
      if (phases[i][c] <= 0) continue;
      cats.push_back({std::string(kCategoryNames[c]), phases[i][c]});
      p.total_est_tokens += phases[i][c];
    }
    if (!cats.empty()) p.categories = std::move(cats);
    report.phases.push_back(std::move(p));
  }
  return report;
}

}  // namespace detail
