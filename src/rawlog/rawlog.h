// Reading transcripts (and any other line stream) line by line.
//
// Every reader hands each line to a callback with surrounding spaces, tabs,
// CRs and LFs removed; lines empty after trimming are never delivered. The
// bytes are valid only during the call. They are also followed by at least
// kLinePadding readable bytes (of unspecified content), so that a JSON parser
// that reads ahead in blocks can parse the line in place without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/function_ref.h"
#include "base/result.h"
#include "base/time.h"

namespace rawlog {

inline constexpr std::size_t kInitialBuffer = 1 << 20;  // 1 MiB
inline constexpr std::size_t kMaxLineLength = 32 << 20;  // 32 MiB
inline constexpr std::size_t kLinePadding = 64;

// A source of bytes. Read returns the number of bytes read, 0 at the end of
// the stream, or an error.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual base::Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// A file opened for reading; closes it when destroyed. Move-only.
class File final : public Reader {
 public:
  static base::Result<File> Open(const std::string& path);

  base::Result<std::size_t> Read(char* buf, std::size_t n) override;
  base::Result<std::int64_t> Size() const;
  base::Status Seek(std::int64_t offset);
  int fd() const { return fd_.get(); }

 private:
  explicit File(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;
};

using LineFunc = base::FunctionRef<void(std::string_view line)>;
using PosLineFunc = base::FunctionRef<void(std::string_view line, std::int64_t start,
                                           std::int64_t end, std::int64_t line_no)>;

// Removes leading and trailing ' ', '\t', '\r', '\n'.
std::string_view TrimSpace(std::string_view s);

// Reads the whole stream. The buffer starts at 1 MiB and grows up to a line
// length of 32 MiB. A last line without a line end is delivered too. A line
// longer than the maximum ends reading with an error (kTooLong) and is not
// delivered, nor is any later one; a read error ends reading with it.
base::Status ScanLines(Reader& r, LineFunc on_line);

// Opens the file, runs ScanLines on it, closes it.
base::Status ScanFile(const std::string& path, LineFunc on_line);

struct ScanPos {
  std::int64_t consumed = 0;  // offset just after the last LF read
  std::int64_t lines = 0;     // number of delivered lines
};

// Reads lines up to and including each LF, with no limit on their length.
// start/end are byte offsets from where reading began (end includes the line
// end); line_no counts delivered lines from 1. Blank lines are consumed but not
// delivered. Bytes after the last LF (a line still being written) are neither
// delivered nor counted as consumed, so a caller can resume from `consumed`.
// The error is empty at the end of the stream.
struct ScanPosResult {
  ScanPos pos;
  base::Status status;
};
ScanPosResult ScanFromPos(Reader& r, PosLineFunc on_line);

// Parses an RFC 3339 date and time (seconds required, optional fraction kept to
// the nanosecond, "Z" or a signed hh:mm offset). Anything else, the empty text
// included, gives the zero time. The result carries the parsed offset.
base::Time ParseTime(std::string_view text);

// Sub-agent transcripts of the transcript at `path`: the files named
// "agent-*.jsonl" (not folders) in "<path without .jsonl>/subagents", as full
// paths in ascending byte order of their names; empty when the folder cannot
// be read.
std::vector<std::string> SubagentFiles(const std::string& path);

}  // namespace rawlog
