// Inner parts of the Line readers, shared by fields.cpp and tolerant.cpp and
// exposed for tests: the lenient path reader and the simdjson reader. Both
// read values through base/json_text.h and IntegerValue (elements.h), so that
// they agree on every valid line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elements/elements.h"

namespace elements::internal {

// Lines longer than this skip the simdjson reader (its memory grows to
// several times the document size) and go to the lenient reader directly.
inline constexpr std::size_t kMaxFastLine = 2u << 20;  // 2 MiB

// The keys read from a record's top level. The ids double as bits of a "seen"
// mask: only the first occurrence of a key counts.
enum class TopKey : unsigned {
  kType,
  kCWD,
  kBranch,
  kTimestamp,
  kSubtype,
  kCustomTitle,
  kAITitle,
  kRequestID,
  kDuration,
  kMessage,
  kNone,
};
enum class MessageKey : unsigned { kModel, kID, kUsage, kContent, kNone };
enum class UsageKey : unsigned { kInput, kOutput, kCacheCreation, kCacheRead, kNone };
// The keys read from an element of message.content, and from its "input".
enum class BlockKey : unsigned { kType, kName, kInput, kNone };
enum class InputKey : unsigned { kSkill, kCommand, kFilePath, kNone };

// By the raw key bytes (escapes are not decoded: "typ\u0065" is not "type").
TopKey ClassifyTop(std::string_view key);
MessageKey ClassifyMessage(std::string_view key);
UsageKey ClassifyUsage(std::string_view key);
BlockKey ClassifyBlock(std::string_view key);
InputKey ClassifyInput(std::string_view key);

// The same, for a key whose raw bytes start at `key` and end at the next '"'
// (which the caller knows to be there), without measuring the key first. Up
// to kKeyLookAhead bytes from `key` are read, so that many must be readable.
inline constexpr std::size_t kKeyLookAhead = 32;
TopKey ClassifyTopAt(const char* key);
MessageKey ClassifyMessageAt(const char* key);
UsageKey ClassifyUsageAt(const char* key);
BlockKey ClassifyBlockAt(const char* key);
InputKey ClassifyInputAt(const char* key);

// The block type whose elements of message.content are tool uses.
inline constexpr std::string_view kToolUseType = "tool_use";

// The Line field that holds a top-level text key (kType … kRequestID).
std::string_view& TopText(Line& line, TopKey k);
std::int64_t& UsageInt(Line& line, UsageKey k);
std::string_view& InputText(ToolUse& use, InputKey k);

// The lenient path reader: walks the top-level object of whatever bytes it is
// given, like a JSON path query that tolerates broken input. Never reads
// outside `line`, never fails; text fields view `line` or the reader's
// buffers, valid until the next Read.
class TolerantReader {
 public:
  Line Read(std::string_view line);

 private:
  // The next free buffer for a decoded tool-use text. Buffers keep their
  // capacity from line to line; a deque keeps earlier ones in place.
  std::string& toolBuf();
  // The tool uses of the array that starts at `p` ('['), which the caller has
  // found to end at `end`.
  void readToolUses(const char* p, const char* end);

  // Decoded text: [0, 8) the top-level text fields by TopKey, 8 the model,
  // 9 the message id, 10 the content, 11 numeric strings, 12 a content
  // block's type.
  std::array<std::string, 13> bufs_;
  std::vector<ToolUse> uses_;
  std::deque<std::string> tool_bufs_;
  std::size_t tool_bufs_used_ = 0;
};

// The simdjson On-Demand reader. Read parses `len` bytes at `data`, of which
// `capacity` (at least len + SIMDJSON_PADDING) are readable, and returns false
// when the line is not a valid JSON object or holds a value that it does not
// read exactly the way the lenient reader does (`out` is then to be discarded).
class FastReader {
 public:
  FastReader();
  ~FastReader();
  FastReader(const FastReader&) = delete;
  FastReader& operator=(const FastReader&) = delete;

  // Line::tool_uses views memory of this reader, valid until the next Read.
  bool Read(const char* data, std::size_t len, std::size_t capacity, Line& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace elements::internal
