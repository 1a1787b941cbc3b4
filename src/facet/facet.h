// Facets of one session: which tools the assistant called, which shell
// commands it ran (reduced to a short name), which files it read, edited or
// wrote (by file name), which skills it used, and how many tokens each model
// consumed (sub-agents included). Only assistant lines count, and only a few
// paths of each are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "elements/elements.h"

namespace facet {

inline constexpr std::string_view kTool = "tool";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kSkill = "skill";
inline constexpr std::string_view kModelTok = "model_tok";

struct Item {
  std::string kind;
  std::string name;
  std::int64_t count = 0;  // uses; tokens for model_tok

  bool operator==(const Item&) const = default;
};

// Counts the facets of one session, line by line. The caller feeds the main
// transcript's lines and then its sub-agents' lines; sub-agent lines add model
// tokens only. Each model request adds its tokens once, at the figures of its
// latest line, under the model of its first line with usage (the rule of the
// session statistics, elements::RequestTable); as there, the main transcript
// and the sub-agents (together) keep their requests apart. One thread at a
// time.
class Counter {
 public:
  Counter();
  ~Counter();
  Counter(Counter&&) noexcept;
  Counter& operator=(Counter&&) noexcept;

  // Counts a line as an elements::Extractor read it, the same reading that the
  // session summaries make (a damaged line gives what can be found in it).
  // Lines that are not assistant records are ignored.
  void AddExtracted(const elements::Line& line, elements::Transcript from);
  // As AddExtracted, for a caller whose elements::Stats has already counted
  // the line's usage (Stats::LastUsageChange), so that the requests are not
  // looked up twice.
  void AddCounted(const elements::Line& line, elements::Transcript from,
                  const elements::UsageChange& usage);

  // Kinds in the order tool, command, file, skill, model_tok; names ascending
  // within a kind.
  std::vector<Item> Items() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads the transcript at `path` and its sub-agent transcripts, each line
// with an elements::Extractor (AddExtracted). Never fails: what cannot be
// read contributes nothing (what was read before a failure still counts).
std::vector<Item> Extract(const std::string& path);

}  // namespace facet
