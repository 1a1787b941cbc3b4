// Finding session transcripts under the projects folder and summarising them.
//
//   <root>/<project folder>/<session id>.jsonl            a session
//   <root>/<project folder>/<session id>/subagents/agent-*.jsonl
//
// Scanning never fails as a whole: folders and files that cannot be read are
// counted as skipped; malformed lines contribute nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "elements/elements.h"
#include "model/model.h"

namespace scanner {

struct ScanResult {
  std::vector<model::SessionSummary> sessions;
  std::int64_t skipped = 0;
};

// A scan of the projects folder: the full scan below, or the scan cache's.
using ScanFunc = std::function<ScanResult(const std::string& root)>;

struct FileList {
  std::vector<std::string> paths;  // project folders, then files, by name
  std::int64_t failed_folders = 0;
  // Transcripts left out because their names are not valid UTF-8: such a
  // name cannot be a session id, since an id travels in JSON and URLs.
  std::int64_t unnamed_files = 0;
  // What a scan counts as skipped before it reads a file.
  std::int64_t skipped() const { return failed_folders + unnamed_files; }
};

// The "*.jsonl" files one folder level below root (links to folders are not
// followed; files directly in root and deeper files are not listed), except
// those whose names are not valid UTF-8 (counted).
FileList ListSessionFiles(const std::string& root);

// Sees every line that a summary scan reads, so that other per-line work (the
// facets) can share the one read of each file. Called on the scanning thread;
// `line` is followed by rawlog::kLinePadding readable bytes. `usage` is what
// the line changed in the summary's token sums (each model request counted
// once, at its last line's figures; the main transcript and the sub-agents
// keep their requests apart), valid during the call.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  virtual void OnLine(std::string_view line, const elements::Line& extracted, elements::Transcript from,
                      const elements::UsageChange& usage) = 0;
};

// Summarises one transcript and adds its sub-agents' tokens and cost.
base::Result<model::SessionSummary> ScanFile(const std::string& path,
                                             LineObserver* observer = nullptr);

// ListSessionFiles + ScanFile on max(logical processors, 2) threads. Results
// come in listing order.
ScanResult ScanAll(const std::string& root);
// ScanAll that begins no further file once `stop` is requested and returns
// what it has (the files left are neither listed nor counted as skipped).
ScanResult ScanAllUntil(const std::string& root, std::stop_token stop);

}  // namespace scanner
