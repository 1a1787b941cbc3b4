// Export of a whole session as Markdown (the system's own layout) or JSON.
#include "detail/detail.h"

#include <fmt/format.h>

namespace detail {

namespace {

void appendAssistantGroup(std::string& out, const model::SemanticGroup& g) {
  out += fmt::format("## Claude ({})\n\n", g.Model);
  for (const model::Event& e : g.Events) {
    if (e.Kind == "thinking") {
      out += fmt::format("<details><summary>💭 thinking</summary>\n\n{}\n\n</details>\n\n", e.Text);
    } else if (e.Kind == "assistant") {
      out += e.Text;
      out += "\n\n";
    } else if (e.Kind == "tool_call" && e.Tool) {
      // The input as stored: one line of JSON, escapes and all.
      out += fmt::format("**🔧 {}**\n\n```json\n{}\n```\n\n", e.Tool->Name, e.Tool->Input);
    }
  }
}

}  // namespace

std::string ToMarkdown(const std::vector<model::SemanticGroup>& groups,
                       const model::SessionSummary& meta) {
  std::string out = fmt::format("# {}\n\n", meta.Title);
  out += fmt::format(
      "- Repo: `{}`  Branch: `{}`\n- Models: {}\n- Tokens: {}  Cost: ${:.2f} (est)  Messages: "
      "{}\n\n---\n\n",
      meta.RepoName, meta.Branch, fmt::join(meta.Models, ", "), meta.TotalTokens,
      meta.EstimatedCostUSD, meta.MessageCount);
  for (const model::SemanticGroup& g : groups) {
    if (g.Kind == "task") {
      for (const model::Event& e : g.Events) out += fmt::format("## claude-task\n\n{}\n\n", e.Text);
    } else if (g.Kind == "user") {
      for (const model::Event& e : g.Events) out += fmt::format("## 用户\n\n{}\n\n", e.Text);
    } else if (g.Kind == "system") {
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
