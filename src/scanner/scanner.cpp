#include "scanner/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "base/parallel.h"
#include "base/path.h"
#include "base/text.h"
#include "elements/elements.h"
#include "pricing/pricing.h"
#include "rawlog/rawlog.h"
#include "scanner/internal.h"

namespace scanner {
namespace {

constexpr std::string_view kTranscriptSuffix = ".jsonl";

// Everything but the last element, cleaned.
std::string dirName(std::string_view p) {
  auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return base::CleanPath(p.substr(0, slash + 1));
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// ---- Folder listing ----

enum class Kind { kFolder, kFile, kOther };

struct Entry {
  std::string name;
  Kind kind = Kind::kOther;
};

// What an entry is, judged by the entry itself: a link is not followed and
// counts as a file (opening it tells whether it leads to a readable file).
// Pipes, sockets and devices are "other": reading them could block a scan.
Kind kindOf(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return Kind::kFolder;
    case DT_REG:
    case DT_LNK:
      return Kind::kFile;
    default:
      return Kind::kOther;
  }
}

Kind kindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISREG(mode) || S_ISLNK(mode)) return Kind::kFile;
  return Kind::kOther;
}

// The entries of a folder (without "." and ".."), in ascending byte order of
// their names. nullopt when the folder cannot be opened or read.
std::optional<std::vector<Entry>> readDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<Entry> out;
  bool failed = false;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      failed = errno != 0;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Kind kind = kindOf(e->d_type);
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      kind = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                 ? kindOfMode(st.st_mode)
                 : Kind::kOther;
    }
    out.push_back(Entry{std::string(name), kind});
  }
  ::closedir(d);
  if (failed) return std::nullopt;
  std::sort(out.begin(), out.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

// ---- Reading ----

// The per-thread line extractor (it owns parser buffers; one per thread).
elements::Extractor& threadExtractor() {
  thread_local elements::Extractor ex;
  return ex;
}

// Adds the sub-agents' tokens and cost to the summary.
void addUsageOf(model::SessionSummary& summary, const std::vector<std::string>& files,
                LineObserver* observer = nullptr) {
  elements::Stats stats = elements::NewStats();
  elements::Extractor& ex = threadExtractor();
  for (const std::string& f : files) {
    // What was read before a failure counts; the failure itself is not reported.
    (void)rawlog::ScanFile(f, [&](std::string_view line) {
      const elements::Line l = ex.ExtractPadded(line, rawlog::kLinePadding);
      stats.Dispatch(l);
      if (observer != nullptr) observer->OnLine(line, l, elements::Transcript::kSubagent, stats.LastUsageChange());
    });
  }
  const model::TokenStats t = stats.Tokens();
  summary.tokens.Add(t.input, t.output, t.cache_creation, t.cache_read);
  summary.total_tokens = summary.tokens.total;
  for (const auto& [name, m] : stats.ByModel()) {
    summary.estimated_cost_usd +=
        pricing::Cost(name, summary.ended_at, m.input, m.output, m.cache_creation, m.cache_read);
  }
}

}  // namespace

namespace {

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    if (r.value == base::kReplacementChar && r.size == 1) return false;
    i += static_cast<std::size_t>(r.size);
  }
  return true;
}

}  // namespace

FileList ListSessionFiles(const std::string& root) {
  FileList out;
  auto projects = readDir(root);
  if (!projects) return out;
  for (const Entry& project : *projects) {
    if (project.kind != Kind::kFolder) continue;
    const std::string folder = joinPath(root, project.name);
    auto files = readDir(folder);
    if (!files) {
      ++out.failed_folders;
      continue;
    }
    for (const Entry& f : *files) {
      if (f.kind != Kind::kFile || !endsWith(f.name, kTranscriptSuffix)) continue;
      if (!validUTF8(f.name)) {
        ++out.unnamed_files;
        continue;
      }
      out.paths.push_back(joinPath(folder, f.name));
    }
  }
  return out;
}

base::Result<model::SessionSummary> ScanFile(const std::string& path, LineObserver* observer) {
  auto file = rawlog::File::Open(path);
  if (!file) return file.error();

  std::int64_t size = 0;
  if (auto s = file->Size(); s) size = *s;

  elements::Stats stats = elements::NewStats();
  elements::Extractor& ex = threadExtractor();
  base::Status read = rawlog::ScanLines(*file, [&](std::string_view line) {
    const elements::Line l = ex.ExtractPadded(line, rawlog::kLinePadding);
    stats.Dispatch(l);
    if (observer != nullptr) observer->OnLine(line, l, elements::Transcript::kMain, stats.LastUsageChange());
  });
  if (!read) return read.error();

  model::SessionSummary s;
  s.repo_key = std::string(base::BaseName(dirName(path)));
  std::string_view id = base::BaseName(path);
  if (endsWith(id, kTranscriptSuffix)) id.remove_suffix(kTranscriptSuffix.size());
  s.id = std::string(id);
  s.repo_root = stats.RepoCWD(s.repo_key);
  s.repo_name = std::string(base::BaseName(s.repo_root));
  s.branch = stats.Branch();
  s.title = stats.Title();
  s.models = stats.Models();
  s.message_count = stats.MessageCount();
  s.tokens = stats.Tokens();
  s.total_tokens = s.tokens.total;
  s.total_duration_ms = stats.DurationMs();
  s.estimated_cost_usd = stats.CostUSD();
  s.started_at = stats.StartedAt();
  s.ended_at = stats.EndedAt();
  s.status = "historical";
  s.file_path = path;
  s.file_size_bytes = size;

  // One listing of the sub-agent folder serves both the count and the usage.
  const std::vector<std::string> subagents = rawlog::SubagentFiles(path);
  s.subagent_count = static_cast<std::int64_t>(subagents.size());
  addUsageOf(s, subagents, observer);
  return s;
}

ScanResult ScanAll(const std::string& root) { return ScanAllUntil(root, {}); }

ScanResult ScanAllUntil(const std::string& root, std::stop_token stop) {
  FileList list = ListSessionFiles(root);
  const std::size_t n = list.paths.size();
  std::vector<std::optional<model::SessionSummary>> slots(n);
  std::vector<char> begun(n, 0);

  // Paths are handed out one at a time, so large and small files balance over
  // the workers; each result goes to its path's own slot.
  base::ParallelFor(n, base::DefaultWorkers(), [&](std::size_t i) {
    if (stop.stop_requested()) return;
    begun[i] = 1;
    auto r = ScanFile(list.paths[i]);
    if (r) slots[i] = std::move(*r);
  });

  ScanResult out;
  out.skipped = list.skipped();
  out.sessions.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (slots[i]) {
      out.sessions.push_back(std::move(*slots[i]));
    } else if (begun[i]) {
      ++out.skipped;
    }
  }
  return out;
}

std::int64_t countSubagents(const std::string& path) {
  return static_cast<std::int64_t>(rawlog::SubagentFiles(path).size());
}

void addSubagentUsage(model::SessionSummary& summary, const std::string& path) {
  addUsageOf(summary, rawlog::SubagentFiles(path));
}

}  // namespace scanner
