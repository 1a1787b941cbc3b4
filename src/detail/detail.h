// Session detail: the incremental parser of one transcript, its events grouped
// into turns and cut into slices of whole turns, sub-agent and teammate detail,
// the context report, export and the custom-title writer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/function_ref.h"
#include "base/result.h"
#include "model/model.h"

namespace rawlog {
class File;
class Reader;
}  // namespace rawlog

namespace detail {

// ---- Parser ----

// Where a turn starts: its 1-based line among the non-blank lines of the file
// and the absolute byte offset of that line.
struct TurnPos {
  std::int64_t line = 0;
  std::int64_t byte = 0;
};

// Reads a transcript incrementally: each Update reads only what was appended
// since the last one (an unterminated last line waits for its newline), so
// several passes give exactly what one pass gives. A parser cannot notice a
// file that shrank or was replaced; its owner starts a new one then.
//
// Not safe for concurrent use: the owner serialises every call. Tool-call
// records are shared between the parser's events and every group list built
// from them, so a result that arrives later shows in all of them.
class SessionParser {
 public:
  SessionParser();
  ~SessionParser();
  SessionParser(SessionParser&&) noexcept;
  SessionParser& operator=(SessionParser&&) noexcept;

  // Reads `path` from the saved offset to its end. On an open or seek error
  // nothing changes; on a read error the lines before it stay handled.
  base::Status Update(const std::string& path);
  // Like Update, in passes of about `step` bytes (each ends at a line end),
  // stopping after a pass when `done` holds. True when it stopped before the
  // end of the file. For a first look at a long transcript: the parser can
  // be brought further, or to the end, by later calls.
  base::Result<bool> UpdateUntil(const std::string& path, std::int64_t step,
                                 base::FunctionRef<bool()> done);

  std::int64_t Offset() const;  // bytes consumed
  std::int64_t Lines() const;   // non-blank lines consumed
  const std::vector<model::Event>& Events() const;
  const std::vector<TurnPos>& TurnStarts() const;

  // All events grouped (teammate links added); a fresh list each call.
  std::vector<model::SemanticGroup> Groups();
  // Whole turns from the turn that starts at fromLine/fromByte, within a
  // budget of maxLines transcript lines (at least one turn).
  model::DetailSlice Slice(std::int64_t from_line, std::int64_t from_byte, int max_lines);

 private:
  struct Builder;
  base::Result<rawlog::File> open(const std::string& path);
  base::Status pass(rawlog::Reader& in);
  std::unique_ptr<Builder> b_;
};

// One-shot: a new parser, one Update, its groups.
base::Result<std::vector<model::SemanticGroup>> BuildGroups(const std::string& path);

// One entry per turn, without line or byte ranges. Never fails.
std::vector<model::TurnMeta> BuildTurns(const std::vector<model::SemanticGroup>& groups);

// ---- Sub-agents and teammates ----

// The detail of one sub-agent transcript of the session at `session_path`.
base::Result<model::SessionDetail> AgentDetail(const std::string& session_path,
                                               std::string_view agent_id,
                                               const model::SessionSummary& parent);

// ---- Context report ----

inline constexpr std::int64_t kContextWindow = 200000;
base::Result<model::ContextReport> BuildContext(const std::string& path);

// ---- Export ----

std::string ToMarkdown(const std::vector<model::SemanticGroup>& groups,
                       const model::SessionSummary& meta);
// The detail as JSON indented by two spaces (with the trailing newline).
base::Result<std::string> ToJSON(const model::SessionDetail& detail);

// ---- Custom title ----

// Appends {"type":"custom-title","customTitle":...,"sessionId":...} and a
// newline to the transcript with one append-mode write; never creates the
// file. Errors: "empty title", "title too long" (over 200 code points), or
// the file's open/write error.
base::Status AppendCustomTitle(const std::string& path, std::string_view session_id,
                               std::string_view title);

}  // namespace detail
