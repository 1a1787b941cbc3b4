// The session store: the result of the last scan as one immutable snapshot
// (summaries, index by id, repository tree). Queries read the snapshot pointer
// once, atomically, and never block each other or a refresh; a refresh scans
// and publishes a whole new snapshot, the last one to publish wins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/snapshot.h"
#include "base/time.h"
#include "model/model.h"
#include "scanner/scanner.h"

namespace scanner {

struct RefreshResult {
  base::Time scanned_at;
  std::int64_t total_repos = 0;
  std::int64_t total_sessions = 0;
  std::int64_t skipped_files = 0;
  std::int64_t duration_ms = 0;
};
void WriteJSON(model::JsonWriter& w, const RefreshResult& v);

// An optional clock; empty means the system clock.
using Clock = std::function<base::Time()>;

struct Snapshot {
  std::vector<model::SessionSummary> sessions;  // in the scan's order
  std::unordered_map<std::string, std::size_t> by_id;  // index into sessions
  model::RepoTree tree;
  base::Time scanned_at;
  std::int64_t skipped = 0;
};

// Branch name shown for sessions without a branch.
inline constexpr std::string_view kNoBranch = "(no branch)";

class Store {
 public:
  // A store without a snapshot; queries before the first rebuild see an empty one.
  static std::unique_ptr<Store> NewWith(std::string root, ScanFunc scan);

  RefreshResult Refresh(const Clock& clock = {});
  std::shared_ptr<const Snapshot> rebuild(const Clock& clock = {});

  model::RepoTree RepoTree() const;
  std::optional<model::SessionSummary> Session(std::string_view id) const;
  std::optional<std::string> SessionFilePath(std::string_view id) const;
  // Filters (exact repo key and branch; "(no branch)" selects sessions without
  // a branch; q a case-insensitive title substring) and sort ("tokens",
  // "duration", anything else by end time), stable.
  std::vector<model::SessionSummary> Sessions(std::string_view repo, std::string_view branch,
                                              std::string_view sort, std::string_view q) const;
  // Absent for a blank q.
  std::optional<std::vector<model::SearchHit>> Search(std::string_view q, int limit) const;

  const std::string& root() const { return root_; }

  // The current snapshot (an empty one before the first rebuild). Replies
  // built from a snapshot may be kept while it stays current.
  std::shared_ptr<const Snapshot> current() const;

 private:
  Store(std::string root, ScanFunc scan) : root_(std::move(root)), scan_(std::move(scan)) {}

  // Constant after construction.
  const std::string root_;
  const ScanFunc scan_;
  // Swapped whole by rebuild; readers load it once per call.
  base::SnapshotPtr<Snapshot> snap_;
};

}  // namespace scanner
