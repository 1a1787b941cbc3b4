#include "scanner/store.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "scanner/internal.h"

namespace scanner {
namespace {

base::Time pickNow(const Clock& clock) { return clock ? clock() : base::Time::Now(); }

// Trimmed of Unicode white space and lower-cased: the form a query is matched in.
std::string normalizeQuery(std::string_view q) { return base::ToLower(base::TrimSpace(q)); }

bool containsText(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The session's branch as the tree names it.
std::string_view treeBranch(const model::SessionSummary& s) {
  return s.Branch.empty() ? kNoBranch : std::string_view(s.Branch);
}

bool branchMatches(std::string_view filter, const model::SessionSummary& s) {
  if (filter.empty()) return true;
  // The UI sends back the branch names of the tree, so the tree's name for
  // "no branch" selects the sessions without one.
  if (filter == kNoBranch) return treeBranch(s) == kNoBranch;
  return filter == s.Branch;
}

// Latest first; a session without an end time after every other.
bool endedLater(const model::SessionSummary& a, const model::SessionSummary& b) {
  if (a.EndedAt.IsZero()) return false;
  if (b.EndedAt.IsZero()) return true;
  return a.EndedAt > b.EndedAt;
}

}  // namespace

void WriteJSON(model::JsonWriter& w, const RefreshResult& v) {
  w.BeginObject();
  w.Key("scannedAt");
  w.Time(v.ScannedAt);
  w.Key("totalRepos");
  w.Int(v.TotalRepos);
  w.Key("totalSessions");
  w.Int(v.TotalSessions);
  w.Key("skippedFiles");
  w.Int(v.SkippedFiles);
  w.Key("durationMs");
  w.Int(v.DurationMs);
  w.EndObject();
}

model::RepoTree buildTree(const std::vector<model::SessionSummary>& summaries,
                          const base::Time& now) {
  struct Group {
    model::Repo repo;
    std::unordered_map<std::string_view, std::size_t> branch_at;  // into repo.Branches
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> group_at;  // RepoKey -> groups
  for (const model::SessionSummary& s : summaries) {
    auto [it, fresh] = group_at.try_emplace(s.RepoKey, groups.size());
    if (fresh) {
      groups.emplace_back();
      groups.back().repo.Key = s.RepoKey;
    }
    Group& g = groups[it->second];
    if (g.repo.Name.empty()) g.repo.Name = s.RepoName;
    ++g.repo.SessionCount;
    const std::string_view branch = treeBranch(s);
    auto [b, new_branch] = g.branch_at.try_emplace(branch, g.repo.Branches.size());
    if (new_branch) g.repo.Branches.push_back(model::Branch{std::string(branch), 0});
    ++g.repo.Branches[b->second].SessionCount;
  }

  model::RepoTree tree;
  tree.Repos.reserve(groups.size());
  for (Group& g : groups) {
    if (g.repo.Name.empty()) g.repo.Name = g.repo.Key;
    std::sort(g.repo.Branches.begin(), g.repo.Branches.end(),
              [](const model::Branch& a, const model::Branch& b) {
                if (a.SessionCount != b.SessionCount) return a.SessionCount > b.SessionCount;
                return a.Name < b.Name;
              });
    tree.Repos.push_back(std::move(g.repo));
  }
  std::sort(tree.Repos.begin(), tree.Repos.end(), [](const model::Repo& a, const model::Repo& b) {
    if (a.SessionCount != b.SessionCount) return a.SessionCount > b.SessionCount;
    if (a.Name != b.Name) return a.Name < b.Name;
    return a.Key < b.Key;
  });
  tree.TotalSessions = static_cast<std::int64_t>(summaries.size());
  tree.ScannedAt = now;
  return tree;
}

std::unique_ptr<Store> Store::NewWith(std::string root, ScanFunc scan) {
  return std::unique_ptr<Store>(new Store(std::move(root), std::move(scan)));
}

std::shared_ptr<const Snapshot> Store::current() const {
  if (auto s = snap_.load()) return s;
  static const std::shared_ptr<const Snapshot> empty = std::make_shared<const Snapshot>();
  return empty;
}

std::shared_ptr<const Snapshot> Store::rebuild(const Clock& clock) {
  ScanResult scanned = scan_ ? scan_(root_) : ScanResult{};
  const base::Time now = pickNow(clock);

  auto snap = std::make_shared<Snapshot>();
  snap->sessions = std::move(scanned.sessions);
  snap->byID.reserve(snap->sessions.size());
  for (std::size_t i = 0; i < snap->sessions.size(); ++i) {
    snap->byID.insert_or_assign(snap->sessions[i].ID, i);  // a later duplicate wins
  }
  snap->tree = buildTree(snap->sessions, now);
  snap->scannedAt = now;
  snap->skipped = scanned.skipped;

  std::shared_ptr<const Snapshot> published = std::move(snap);
  snap_.store(published);
  return published;
}

RefreshResult Store::Refresh(const Clock& clock) {
  // The duration is measured on the machine's own clock whatever clock is given.
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<const Snapshot> snap = rebuild(clock);
  const auto took = std::chrono::steady_clock::now() - start;

  RefreshResult r;
  r.ScannedAt = snap->scannedAt;
  r.TotalRepos = static_cast<std::int64_t>(snap->tree.Repos.size());
  r.TotalSessions = snap->tree.TotalSessions;
  r.SkippedFiles = snap->skipped;
  r.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  return r;
}

model::RepoTree Store::RepoTree() const { return current()->tree; }

std::optional<model::SessionSummary> Store::Session(std::string_view id) const {
  auto snap = current();
  auto it = snap->byID.find(std::string(id));
  if (it == snap->byID.end()) return std::nullopt;
  return snap->sessions[it->second];
}

std::optional<std::string> Store::SessionFilePath(std::string_view id) const {
  auto snap = current();
  auto it = snap->byID.find(std::string(id));
  if (it == snap->byID.end()) return std::nullopt;
  return snap->sessions[it->second].FilePath;
}

std::vector<model::SessionSummary> Store::Sessions(std::string_view repo, std::string_view branch,
                                                   std::string_view sort,
                                                   std::string_view q) const {
  auto snap = current();
  const std::string needle = normalizeQuery(q);
  std::vector<model::SessionSummary> out;
  for (const model::SessionSummary& s : snap->sessions) {
    if (!repo.empty() && repo != s.RepoKey) continue;
    if (!branchMatches(branch, s)) continue;
    if (!needle.empty() && !containsText(base::ToLower(s.Title), needle)) continue;
    out.push_back(s);
  }

  if (sort == "tokens") {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.TotalTokens > b.TotalTokens;
    });
  } else if (sort == "duration") {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.TotalDurationMs > b.TotalDurationMs;
    });
  } else {
    std::stable_sort(out.begin(), out.end(), endedLater);
  }
  return out;
}

std::optional<std::vector<model::SearchHit>> Store::Search(std::string_view q, int limit) const {
  const std::string needle = normalizeQuery(q);
  if (needle.empty()) return std::nullopt;
  auto snap = current();
  std::vector<model::SearchHit> hits;
  std::string text;
  for (const model::SessionSummary& s : snap->sessions) {
    text.clear();
    text.append(s.Title).append(" ").append(s.RepoName).append(" ").append(s.Branch);
    if (!containsText(base::ToLower(text), needle)) continue;
    hits.push_back(model::SearchHit{s.ID, s.Title, s.RepoName, s.Branch});
    if (limit > 0 && static_cast<std::int64_t>(hits.size()) >= limit) break;
  }
  return hits;
}

}  // namespace scanner
