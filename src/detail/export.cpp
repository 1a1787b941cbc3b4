// Export of a whole session as Markdown (the system's own layout) or JSON.
#include "detail/detail.h"

#include <fmt/format.h>

namespace detail {

namespace {

// Renders one run of model output under a heading that names the group's model. Thinking goes into
// a collapsed details block, and assistant text is written as is. A tool call becomes a bold tool
// name with its input in a json fence. Other kinds, and tool_call events without a tool record,
// add nothing.
void appendAssistantGroup(std::string& out, const model::SemanticGroup& g) {
  out += fmt::format("## Claude ({})\n\n", g.model);
  for (const model::Event& e : g.events) {
    if (e.kind == "thinking") {
      out += fmt::format("<details><summary>💭 thinking</summary>\n\n{}\n\n</details>\n\n", e.text);
    } else if (e.kind == "assistant") {
      out += e.text;
      out += "\n\n";
    } else if (e.kind == "tool_call" && e.tool) {
      // The input as stored: one line of JSON, escapes and all.
      out += fmt::format("**🔧 {}**\n\n```json\n{}\n```\n\n", e.tool->name, e.tool->input);
    }
  }
}

}  // namespace

// Writes the title and a summary block, then each group in order. Task and user groups print one
// section per event, and a system group prints a compaction rule with no event text. Any other
// kind is rendered as assistant output.
std::string ToMarkdown(const std::vector<model::SemanticGroup>& groups,
                       const model::SessionSummary& meta) {
  std::string out = fmt::format("# {}\n\n", meta.title);
  // Cost is printed with two decimals, so 0.126 shows as $0.13.
  out += fmt::format(
      "- Repo: `{}`  Branch: `{}`\n- Models: {}\n- Tokens: {}  Cost: ${:.2f} (est)  Messages: "
      "{}\n\n---\n\n",
      meta.repo_name, meta.branch, fmt::join(meta.models, ", "), meta.total_tokens,
      meta.estimated_cost_usd, meta.message_count);
  for (const model::SemanticGroup& g : groups) {
    if (g.kind == "task") {
      for (const model::Event& e : g.events) out += fmt::format("## claude-task\n\n{}\n\n", e.text);
    } else if (g.kind == "user") {
      for (const model::Event& e : g.events) out += fmt::format("## 用户\n\n{}\n\n", e.text);
    } else if (g.kind == "system") {
      out += "---\n\n> ⟳ 上下文压缩边界\n\n---\n\n";
    } else {
      appendAssistantGroup(out, g);
    }
  }
  return out;
}

base::Result<std::string> ToJSON(const model::SessionDetail& detail) {
  return model::ToJSON(detail, /*pretty=*/true);
}

}  // namespace detail
