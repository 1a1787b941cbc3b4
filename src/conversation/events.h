// The child's output protocol: which output lines become which frames.
// Internal to the conversation module (exposed for tests).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "conversation/conversation.h"

namespace conversation {

// The part of an output line that is read; every other key is ignored.
struct StreamEnvelope {
  std::string type;        // "type"
  std::string subtype;     // "subtype"
  std::string session_id;  // "session_id"
};

// Decodes a line that must be one JSON object (valid as a whole, nothing after
// it). The three keys take string values; null leaves a key empty, any other
// type fails the line; of repeated keys the last counts. nullopt on failure.
// `padding`: readable bytes after the line (at least 64 parses in place).
std::optional<StreamEnvelope> decodeEnvelope(std::string_view line, std::size_t padding = 0);

// The frame an output line gives, if any (turn index not set):
//   "result"                                  -> "done"
//   "system", subtype "init", session_id set  -> "session" with that id
//   "user" or "assistant"                     -> "changed"
// Lines that are not JSON objects, and every other type, give none.
std::optional<Frame> parseStreamLine(std::string_view line, std::size_t padding = 0);

// True when `json` is exactly one valid JSON value (surrounding blanks allowed).
bool ValidJSON(std::string_view json);

}  // namespace conversation
