/*
 * Lists the subagent transcripts that belong to a session transcript. These are the files, not
 * folders, named agent-*.jsonl in a subagents folder beside it. They are returned as full paths,
 * sorted by name in byte order.
 */
#include "rawlog/rawlog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace rawlog {

namespace {

constexpr std::string_view kSuffix = ".jsonl";
constexpr std::string_view kAgentPrefix = "agent-";

bool IsFolder(DIR* dir, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  // Some file systems do not fill in the entry type.
  struct stat st{};
  if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> SubagentFiles(const std::string& path) {
  std::string_view base = path;
  // For "a/s.jsonl" the folder is "a/s/subagents"; an empty path gives the relative folder
  // "subagents".
  if (base.ends_with(kSuffix)) base.remove_suffix(kSuffix.size());
  std::string folder(base);
  folder += folder.empty() ? "subagents" : "/subagents";

  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A missing or unreadable folder yields an empty list, not an error.
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(kAgentPrefix) || !name.ends_with(kSuffix)) continue;
    // Links are not followed, so a symbolic link to a folder is kept as a file.
    if (IsFolder(dir, e)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);

  // std::string compares bytes as unsigned values, i.e. in byte order.
  std::sort(names.begin(), names.end());
  // The folder is prefixed only after sorting, so the order depends on the file names alone.
  for (auto& n : names) n = folder + "/" + n;
  return names;
}

}  // namespace rawlog
