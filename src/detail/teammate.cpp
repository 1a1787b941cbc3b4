// Teammates: the tool call that spawns a teammate gets a result without the
// teammate's agent id, while the teammate's transcript sits beside the
// session's with a meta file that names it. Linking puts the id into the
// result so that the UI can open the transcript.
#include "detail/grouping.h"

#include <dirent.h>

#include <algorithm>
#include <map>

#include "detail/record.h"
#include "model/json.h"
#include "rawlog/rawlog.h"

namespace detail::internal {

namespace {

constexpr std::string_view kMetaPrefix = "agent-";
constexpr std::string_view kMetaSuffix = ".meta.json";
// Meta files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxMetaSize = 1 << 20;

std::string subagentFolder(const std::string& session_path) {
  std::string_view base = session_path;
  if (base.ends_with(".jsonl")) base.remove_suffix(6);
  return std::string(base) + "/subagents";
}

std::optional<std::string> readSmallFile(const std::string& path) {
  auto f = rawlog::File::Open(path);
  if (!f) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = f->Read(buf, sizeof buf);
    if (!n) return std::nullopt;
    if (*n == 0) return out;
    out.append(buf, *n);
    if (out.size() > kMaxMetaSize) return std::nullopt;
  }
}

}  // namespace

std::unordered_map<std::string, std::string> teammateFileMap(const std::string& session_path) {
  std::unordered_map<std::string, std::string> out;
  std::string folder = subagentFolder(session_path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return out;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.size() >= kMetaPrefix.size() + kMetaSuffix.size() && name.starts_with(kMetaPrefix) &&
        name.ends_with(kMetaSuffix)) {
      names.emplace_back(name);
    }
  }
  ::closedir(dir);
  // Ascending names: of two files with the same teammate name, the later wins.
  std::sort(names.begin(), names.end());

  ObjectReader reader;
  for (const std::string& name : names) {
    std::optional<std::string> content = readSmallFile(folder + "/" + name);
    if (!content) continue;
    const auto* members = reader.Read(*content);
    if (members == nullptr) continue;
    const ObjectReader::Member* m = ObjectReader::Find(*members, "name");
    if (m == nullptr || m->text.empty()) continue;
    std::string id =
        name.substr(kMetaPrefix.size(), name.size() - kMetaPrefix.size() - kMetaSuffix.size());
    out.insert_or_assign(std::string(m->text), std::move(id));
  }
  return out;
}

bool needsTeammateLink(const model::ToolCall& call) {
  if (call.result.empty()) return false;
  ObjectReader reader;
  const auto* members = reader.Read(call.result);
  if (members == nullptr) return false;
  const ObjectReader::Member* status = ObjectReader::Find(*members, "status");
  if (status == nullptr || status->text != "teammate_spawned") return false;
  return ObjectReader::Find(*members, "agentId") == nullptr;
}

std::size_t linkTeammateCalls(const std::string& session_path,
                              std::span<const std::shared_ptr<model::ToolCall>> calls) {
  std::unordered_map<std::string, std::string> ids;
  bool listed = false;
  std::size_t changed = 0;
  ObjectReader reader;
  for (const std::shared_ptr<model::ToolCall>& call : calls) {
    if (!call || !needsTeammateLink(*call)) continue;
    // The folder is read only when some result needs it.
    if (!listed) {
      ids = teammateFileMap(session_path);
      listed = true;
    }
    if (ids.empty()) return changed;

    std::string name;
    if (const auto* members = reader.Read(call->result)) {
      if (const auto* m = ObjectReader::Find(*members, "name")) name = m->text;
    }
    if (name.empty()) {
      if (const auto* members = reader.Read(call->input)) {
        if (const auto* m = ObjectReader::Find(*members, "name")) name = m->text;
      }
    }
    auto it = ids.find(name);
    if (it == ids.end()) continue;
    if (std::optional<std::string> linked = injectField(call->result, "agentId", it->second)) {
      call->result = std::move(*linked);
      ++changed;
    }
  }
  return changed;
}

void linkTeammateAgents(const std::string& session_path,
                        std::vector<model::SemanticGroup>& groups) {
  std::vector<std::shared_ptr<model::ToolCall>> calls;
  for (const model::SemanticGroup& g : groups) {
    for (const model::Event& e : g.events) {
      if (e.tool && !e.tool->result.empty()) calls.push_back(e.tool);
    }
  }
  linkTeammateCalls(session_path, calls);
}

std::optional<std::string> injectField(std::string_view raw, std::string_view key,
                                       std::string_view value) {
  ObjectReader reader;
  const auto* members = reader.Read(raw);
  if (members == nullptr) return std::nullopt;
  // std::string orders by unsigned bytes; a repeated name keeps its last value.
  std::map<std::string, std::string_view> sorted;
  for (const ObjectReader::Member& m : *members)
    sorted.insert_or_assign(std::string(m.name), m.raw);
  std::string quoted;
  model::AppendQuoted(quoted, value);
  sorted.insert_or_assign(std::string(key), quoted);

  std::string out = "{";
  for (const auto& [name, v] : sorted) {
    if (out.size() > 1) out += ',';
    model::AppendQuoted(out, name);
    out += ':';
    out += v;
  }
  out += '}';
  return out;
}

}  // namespace detail::internal
