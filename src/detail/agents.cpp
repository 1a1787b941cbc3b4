// Sub-agent transcripts opened as a detail of their own.
#include "detail/detail.h"
#include "detail/internal.h"
#include "scanner/scanner.h"

namespace detail {

namespace {

constexpr std::string_view kUntitled = "(untitled)";
constexpr std::string_view kAgentTitle = "子 Agent";

bool isIDChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

// The id becomes part of a path: anything beyond these characters could
// leave the sub-agent folder.
bool validAgentID(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (!isIDChar(c)) return false;
  }
  return true;
}

base::Result<model::SessionDetail> AgentDetail(const std::string& session_path,
                                               std::string_view agent_id,
                                               const model::SessionSummary& parent) {
  if (!validAgentID(agent_id)) return base::Error::Invalid("invalid agent id");

  std::string base = session_path;
  if (std::string_view(base).ends_with(".jsonl")) base.resize(base.size() - 6);
  std::string agent_path = base + "/subagents/agent-" + std::string(agent_id) + ".jsonl";

  auto groups = BuildGroups(agent_path);
  if (!groups) return groups.error();
  auto summary = scanner::ScanFile(agent_path);
  if (!summary) return summary.error();

  model::SessionDetail d;
  d.meta = std::move(*summary);
  d.meta.repo_key = parent.repo_key;
  if (d.meta.repo_name.empty()) d.meta.repo_name = parent.repo_name;
  if (d.meta.branch.empty()) d.meta.branch = parent.branch;
  // The summary scan names an untitled transcript "(untitled)"; a sub-agent
  // is better called what it is.
  if (d.meta.title.empty() || d.meta.title == kUntitled) d.meta.title = kAgentTitle;
  d.turns = BuildTurns(*groups);
  d.groups = std::move(*groups);
  return d;
}

}  // namespace detail
