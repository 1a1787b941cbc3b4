// Inner operations of the elements module, for its own sources and its tests:
// the per-record-type handlers and the text helpers of the session title.
// Other modules include elements/elements.h only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "elements/elements.h"

namespace elements {

// A per-record-type handler. Stateless; the registry is complete before first
// use and read-only afterwards.
struct StatHandler {
  std::string_view type;
  void (*accumulate)(Stats& s, const Line& line);
};

// The handler registered for a record type, or nullptr.
const StatHandler* FindStatHandler(std::string_view type);

struct SlashCommandResult {
  std::string command;
  bool found = false;
};

// "<command-name>" (trimmed) and, when present, " " + "<command-args>" (trimmed).
SlashCommandResult SlashCommand(std::string_view text);

std::string cleanUserText(std::string_view text);
std::string stripTag(std::string_view text, std::string_view tag);
// Trims, then keeps at most n code points; a cut text is trimmed again and
// ends with "…". Invalid bytes in a cut text become U+FFFD.
std::string truncate(std::string_view text, std::size_t n);
// The key with the most votes, the byte-wise smallest among equals.
std::string mode(const VoteMap& votes, std::string_view fallback);

}  // namespace elements
