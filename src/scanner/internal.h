// Inner operations of the scanner module, for its own sources and its tests.
// Other modules include scanner/scanner.h or scanner/store.h only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/time.h"
#include "model/model.h"

namespace scanner {

// The number of sub-agent transcripts of the session at `path`.
std::int64_t countSubagents(const std::string& path);
// Adds the tokens and cost of the sub-agent transcripts of the session at
// `path` to its summary.
void addSubagentUsage(model::SessionSummary& summary, const std::string& path);

// The repository tree of a snapshot's summaries, scanned at `now`.
model::RepoTree buildTree(const std::vector<model::SessionSummary>& summaries,
                          const base::Time& now);

}  // namespace scanner
