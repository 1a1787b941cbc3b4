/*
 * Builds and queries the session store's snapshots. rebuild runs the injected scan, indexes the
 * summaries by id, derives the repository tree with buildTree and publishes the result as one
 * immutable snapshot; Refresh wraps rebuild with timing and counts. Each query loads the current
 * snapshot once and works only on that pointer, so one call sees one consistent snapshot even when
 * a refresh publishes meanwhile. kNoBranch links how the tree names branchless sessions with how
 * the branch filter selects them.
 */
#include "scanner/store.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "scanner/internal.h"

namespace scanner {
namespace {

// A non-empty clock replaces the system time as the snapshot's scan time.
base::Time pickNow(const Clock& clock) { return clock ? clock() : base::Time::Now(); }

// Trimmed of Unicode white space and lower-cased: the form a query is matched in.
std::string normalizeQuery(std::string_view q) { return base::ToLower(base::TrimSpace(q)); }

bool containsText(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// The session's branch as the tree names it.
std::string_view treeBranch(const model::SessionSummary& s) {
  return s.branch.empty() ? kNoBranch : std::string_view(s.branch);
}

bool branchMatches(std::string_view filter, const model::SessionSummary& s) {
  if (filter.empty()) return true;
  // The UI sends back the branch names of the tree, so the tree's name for
  // "no branch" selects the sessions without one.
  if (filter == kNoBranch) return treeBranch(s) == kNoBranch;
  return filter == s.branch;
}

// Latest first; a session without an end time after every other.
bool endedLater(const model::SessionSummary& a, const model::SessionSummary& b) {
  // Two zero end times compare false both ways, so under stable_sort such sessions keep their scan
  // order at the end.
  if (a.ended_at.IsZero()) return false;
  if (b.ended_at.IsZero()) return true;
  return a.ended_at > b.ended_at;
}

}  // namespace

void WriteJSON(model::JsonWriter& w, const RefreshResult& v) {
  w.BeginObject();
  w.Key("scannedAt");
  w.Time(v.scanned_at);
  w.Key("totalRepos");
  w.Int(v.total_repos);
  w.Key("totalSessions");
  w.Int(v.total_sessions);
  w.Key("skippedFiles");
  w.Int(v.skipped_files);
  w.Key("durationMs");
  w.Int(v.duration_ms);
  w.EndObject();
}

model::RepoTree buildTree(const std::vector<model::SessionSummary>& summaries,
                          const base::Time& now) {
  struct Group {
    model::Repo repo;
    std::unordered_map<std::string_view, std::size_t> branch_at;  // into repo.branches
  };
  std::vector<Group> groups;
  std::unordered_map<std::string_view, std::size_t> group_at;  // repo_key -> groups
  // Repos and branches are grouped in order of first appearance; the string_view keys point into
  // `summaries`, which outlives both maps.
  for (const model::SessionSummary& s : summaries) {
    auto [it, fresh] = group_at.try_emplace(s.repo_key, groups.size());
    if (fresh) {
      groups.emplace_back();
      groups.back().repo.key = s.repo_key;
    }
    Group& g = groups[it->second];
    if (g.repo.name.empty()) g.repo.name = s.repo_name;
    ++g.repo.session_count;
    const std::string_view branch = treeBranch(s);
    auto [b, new_branch] = g.branch_at.try_emplace(branch, g.repo.branches.size());
    if (new_branch) g.repo.branches.push_back(model::Branch{std::string(branch), 0});
    ++g.repo.branches[b->second].session_count;
  }

  model::RepoTree tree;
  tree.repos.reserve(groups.size());
  for (Group& g : groups) {
    if (g.repo.name.empty()) g.repo.name = g.repo.key;
    // Most sessions first, then by name: main(3), dev(3), fix(1) sort as dev, main, fix.
    std::sort(g.repo.branches.begin(), g.repo.branches.end(),
              [](const model::Branch& a, const model::Branch& b) {
                if (a.session_count != b.session_count) return a.session_count > b.session_count;
                return a.name < b.name;
              });
    tree.repos.push_back(std::move(g.repo));
  }
  // The key breaks ties between repos with equal count and name, so the order does not depend on
  // scan order.
  std::sort(tree.repos.begin(), tree.repos.end(), [](const model::Repo& a, const model::Repo& b) {
    if (a.session_count != b.session_count) return a.session_count > b.session_count;
    if (a.name != b.name) return a.name < b.name;
    return a.key < b.key;
  });
  tree.total_sessions = static_cast<std::int64_t>(summaries.size());
  tree.scanned_at = now;
  return tree;
}

std::unique_ptr<Store> Store::NewWith(std::string root, ScanFunc scan) {
  return std::unique_ptr<Store>(new Store(std::move(root), std::move(scan)));
}

std::shared_ptr<const Snapshot> Store::current() const {
  // Before the first rebuild the pointer is null; every such caller gets the same shared empty
  // snapshot.
  if (auto s = snap_.load()) return s;
  static const std::shared_ptr<const Snapshot> empty = std::make_shared<const Snapshot>();
  return empty;
}

std::shared_ptr<const Snapshot> Store::rebuild(const Clock& clock) {
  ScanResult scanned = scan_ ? scan_(root_) : ScanResult{};
  const base::Time now = pickNow(clock);

  auto snap = std::make_shared<Snapshot>();
  snap->sessions = std::move(scanned.sessions);
  snap->by_id.reserve(snap->sessions.size());
  for (std::size_t i = 0; i < snap->sessions.size(); ++i) {
    snap->by_id.insert_or_assign(snap->sessions[i].id, i);  // a later duplicate wins
  }
  snap->tree = buildTree(snap->sessions, now);
  snap->scanned_at = now;
  snap->skipped = scanned.skipped;

  // The snapshot becomes const before it is published, so readers holding it cannot change it.
  std::shared_ptr<const Snapshot> published = std::move(snap);
  snap_.store(published);
  return published;
}

RefreshResult Store::Refresh(const Clock& clock) {
  // The duration is measured on the machine's own clock whatever clock is given.
  const auto start = std::chrono::steady_clock::now();
  // The figures below come from the returned pointer, not from current(), so a concurrent refresh
  // cannot mix another snapshot's counts into this result.
  std::shared_ptr<const Snapshot> snap = rebuild(clock);
  const auto took = std::chrono::steady_clock::now() - start;

  RefreshResult r;
  r.scanned_at = snap->scanned_at;
  r.total_repos = static_cast<std::int64_t>(snap->tree.repos.size());
  r.total_sessions = snap->tree.total_sessions;
  r.skipped_files = snap->skipped;
  r.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  return r;
}

model::RepoTree Store::RepoTree() const { return current()->tree; }

std::optional<model::SessionSummary> Store::Session(std::string_view id) const {
  auto snap = current();
  // The map's default hash takes std::string keys only, so the id is copied to look it up.
  auto it = snap->by_id.find(std::string(id));
  if (it == snap->by_id.end()) return std::nullopt;
  return snap->sessions[it->second];
}

std::optional<std::string> Store::SessionFilePath(std::string_view id) const {
  auto snap = current();
  auto it = snap->by_id.find(std::string(id));
  if (it == snap->by_id.end()) return std::nullopt;
  return snap->sessions[it->second].file_path;
}

std::vector<model::SessionSummary> Store::Sessions(std::string_view repo, std::string_view branch,
                                                   std::string_view sort,
                                                   std::string_view q) const {
  auto snap = current();
  // Both sides are lowered, so q "  Fix " matches the title "Bugfix login".
  const std::string needle = normalizeQuery(q);
  std::vector<model::SessionSummary> out;
  for (const model::SessionSummary& s : snap->sessions) {
    if (!repo.empty() && repo != s.repo_key) continue;
    if (!branchMatches(branch, s)) continue;
    if (!needle.empty() && !containsText(base::ToLower(s.title), needle)) continue;
    out.push_back(s);
  }

  // Sorts are descending and stable: sessions with equal totals stay in scan order.
  if (sort == "tokens") {
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.total_tokens > b.total_tokens; });
  } else if (sort == "duration") {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.total_duration_ms > b.total_duration_ms;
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
    // Fields are joined by spaces, so a needle may span them: "myrepo main" matches repo "myrepo"
    // on branch "main". An empty branch adds nothing, not kNoBranch.
    text.append(s.title).append(" ").append(s.repo_name).append(" ").append(s.branch);
    if (!containsText(base::ToLower(text), needle)) continue;
    hits.push_back(model::SearchHit{s.id, s.title, s.repo_name, s.branch});
    // A limit of zero or less means no limit; otherwise the first `limit` hits in scan order are
    // returned.
    if (limit > 0 && static_cast<std::int64_t>(hits.size()) >= limit) break;
  }
  return hits;
}

}  // namespace scanner
