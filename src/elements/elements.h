// Session statistics: one transcript line reduced to a flat `Line` by reading
// a fixed set of JSON paths (never decoding the whole record), and a `Stats`
// accumulator that turns the lines of a transcript into the figures of a
// session summary. Also the readers of Claude Code's command tags.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json_text.h"
#include "base/string_map.h"
#include "base/time.h"
#include "model/model.h"

namespace elements {

using VoteMap = base::StringMap<std::int64_t>;

// The integer rule of Line's integer fields (token counts, durations), the
// one rule for every reader of such a value, the session detail's included:
// a JSON number gives its integer part, computed exactly from its decimal
// digits and saturated to the int64 range; a JSON string whose decoded value
// is a JSON number gives that number's integer part; true gives 1; anything
// else (false, null, another string, an object, an array) gives 0. `text` is
// a number's JSON text or a string's decoded value.
enum class ValueKind { kNumber, kString, kTrue, kOther };
inline std::int64_t IntegerValue(ValueKind kind, std::string_view text) {
  switch (kind) {
    case ValueKind::kNumber:
    case ValueKind::kString:
      return base::JSONIntegerPart(text);
    case ValueKind::kTrue:
      return 1;
    case ValueKind::kOther:
      break;
  }
  return 0;
}

// The four counts added up, saturating at the ends of the int64 range
// (counts come from untrusted files): ((input + output) + cache creation) +
// cache read.
std::int64_t SaturatingTotal(const model::EventUsage& u);

// The model requests of one transcript, each with the figures of its latest
// line and a slot of the caller's choosing (where its usage is summed).
//
// Claude Code writes a response as one line per content block. Every line
// repeats the request's input and cache counts, but output_tokens grows from
// line to line and only the last line holds the final figure. A request is
// known by message.id, else by requestId (a message id and a request id never
// name the same request); a line with neither stands alone. A request's usage
// is that of its latest line with usage, all four counts from that one line,
// and its lines need not be adjacent. A caller that adds each line's figures
// minus the figures its request had before (zero for a new request) counts
// every request once, at its final figures, also when the lines arrive over
// several passes.
//
// Figures and Slot are plain values, value-initialised for a new request.
// Keys are copied once per new request; a run of lines of one request skips
// the hash lookup. One thread at a time.
template <class Figures, class Slot>
class RequestTable {
 public:
  struct Entry {
    Figures last{};  // the figures of the request's latest line so far
    Slot slot{};
  };
  struct Found {
    Entry& entry;  // valid until Clear or the table's end
    bool added;    // the request's first line (always so for a line standing alone)
  };

  // The request of a line. A line with neither key gets a fresh entry that
  // the next Find reuses.
  Found Find(std::string_view message_id, std::string_view request_id) {
    if (!message_id.empty()) return find(by_message_, last_message_, message_id);
    if (!request_id.empty()) return find(by_request_, last_request_, request_id);
    alone_ = Entry{};
    return {alone_, true};
  }

  // Makes room for `more` requests, when the table would grow anyway.
  void Reserve(std::size_t more) {
    std::size_t want = by_message_.size() + more;
    if (static_cast<float>(want) >
        static_cast<float>(by_message_.bucket_count()) * by_message_.max_load_factor()) {
      by_message_.reserve(want);
    }
  }

  void Clear() {
    by_message_.clear();
    by_request_.clear();
    last_message_ = {};
    last_request_ = {};
  }

  // Calls f(slot) with every kept request's slot, for an owner that must
  // point the slots of a copy at its own storage.
  template <class F>
  void ForEachSlot(F&& f) {
    for (auto& [key, e] : by_message_) f(e.slot);
    for (auto& [key, e] : by_request_) f(e.slot);
  }

 private:
  using Map = base::StringMap<Entry>;
  static Found find(Map& map, base::LastEntry<typename Map::value_type>& last, std::string_view key) {
    if (auto* e = last.Find(key)) return {e->second, false};
    bool added = false;
    auto it = map.find(key);
    if (it == map.end()) {
      it = map.emplace(std::string(key), Entry{}).first;
      added = true;
    }
    last.Remember(*it);
    return {it->second, added};
  }

  Map by_message_;
  Map by_request_;
  base::LastEntry<typename Map::value_type> last_message_;
  base::LastEntry<typename Map::value_type> last_request_;
  Entry alone_;
};

// Which transcript of a session a line comes from: the main one, or one of
// its sub-agents' (read after the main one). Sub-agent lines add model tokens
// only, and their requests are kept apart from the main transcript's.
enum class Transcript { kMain, kSubagent };

// What one line changed in a TokenTally: the model its request counts under
// (the model of the request's first line with usage) and the request's
// SaturatingTotal before and after the line. A line without usage changes
// nothing: empty model, zero totals.
struct UsageChange {
  std::string_view model;  // valid while the tally lives
  std::int64_t before = 0;
  std::int64_t after = 0;
};

// Token sums of one transcript, in total and per model, each model request
// counted once at its final figures (RequestTable). A copy counts on its own.
class TokenTally {
 public:
  TokenTally() = default;
  TokenTally(const TokenTally& o);
  TokenTally& operator=(const TokenTally& o);
  TokenTally(TokenTally&&) noexcept = default;
  TokenTally& operator=(TokenTally&&) noexcept = default;

  // Counts the usage of one line of `model`.
  void Add(std::string_view model, std::string_view message_id, std::string_view request_id,
           const model::EventUsage& usage);
  // What the last Add changed, until ForgetLast (a copy starts without one).
  const UsageChange& Last() const { return last_; }
  void ForgetLast() { last_ = {}; }

  const model::TokenStats& Total() const { return total_; }
  const base::StringMap<model::TokenStats>& ByModel() const { return by_model_; }

 private:
  using ModelEntry = base::StringMap<model::TokenStats>::value_type;

  base::StringMap<model::TokenStats> by_model_;
  base::LastEntry<ModelEntry> last_model_;
  // Each request's slot is its model's element of by_model_.
  RequestTable<model::EventUsage, ModelEntry*> requests_;
  model::TokenStats total_;
  UsageChange last_;
};

// One "tool_use" block of an assistant message: an element of message.content
// (when that is an array) whose "type" is "tool_use". Paths are relative to
// the block; text follows the rules of Line's text fields.
struct ToolUse {
  std::string_view name;       // "name"
  std::string_view skill;      // "input.skill"
  std::string_view command;    // "input.command"
  std::string_view file_path;  // "input.file_path"
};

// One transcript line reduced to what the statistics and the facets need.
// Text fields (and tool_uses) view memory owned by the Extractor that made the
// Line (or the line itself) and stay valid until that Extractor's next call.
// Text fields hold a JSON string's value, any other JSON value as its JSON
// text, and are empty when the path is missing or null. Integer fields take a
// number's integer part, a numeric string's value, 1 for true, 0 otherwise.
struct Line {
  std::string_view type;            // "type"
  std::string_view cwd;             // "cwd"
  std::string_view branch;          // "gitBranch"
  std::string_view timestamp;       // "timestamp"
  std::string_view model;           // "message.model"
  std::string_view subtype;         // "subtype"
  std::string_view custom_title;    // "customTitle"
  std::string_view ai_title;        // "aiTitle"
  std::string_view request_id;      // "requestId"
  std::string_view message_id;      // "message.id"
  std::int64_t input = 0;           // "message.usage.input_tokens"
  std::int64_t output = 0;          // "message.usage.output_tokens"
  std::int64_t cache_creation = 0;  // "message.usage.cache_creation_input_tokens"
  std::int64_t cache_read = 0;      // "message.usage.cache_read_input_tokens"
  std::int64_t duration_ms = 0;     // "durationMs"
  bool has_duration = false;        // "durationMs" present (null counts, as 0)
  bool has_usage = false;           // "message.usage" present and not null
  std::string_view content_string;  // "message.content" when it is a string
  bool content_is_string = false;
  std::span<const ToolUse> tool_uses;  // the tool_use blocks of "message.content", in order
};

// Reads Lines. Owns a JSON parser and scratch buffers reused across calls, so
// one Extractor per thread; not safe for concurrent use.
class Extractor {
 public:
  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Never fails: a line that is not JSON (or not valid UTF-8) gives the fields
  // that can be found by path, with invalid bytes read as U+FFFD, and empty
  // values for the rest.
  Line Extract(std::string_view line);
  // As Extract, for a line followed by at least `padding` readable bytes
  // (rawlog's kLinePadding); parses in place without copying the line.
  Line ExtractPadded(std::string_view line, std::size_t padding);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Extract with a per-thread Extractor.
Line Extract(std::string_view line);

// The accumulator of one transcript (or of all sub-agents of a session).
// Used by one thread at a time.
class Stats {
 public:
  Stats() = default;

  // Feeds one line: votes, times, then the handler for its record type.
  void Dispatch(const Line& line);
  // What the line dispatched last changed in the token sums (an assistant
  // line with usage; nothing for any other line).
  const UsageChange& LastUsageChange() const { return tokens_.Last(); }

  model::TokenStats Tokens() const { return tokens_.Total(); }
  std::int64_t MessageCount() const { return messages_; }
  base::Time StartedAt() const { return started_; }
  base::Time EndedAt() const { return ended_; }
  const base::StringMap<model::TokenStats>& ByModel() const { return tokens_.ByModel(); }
  std::string RepoCWD(std::string_view fallback) const;
  std::string Branch() const;
  std::int64_t DurationMs() const;
  double CostUSD() const;
  std::vector<std::string> Models() const;
  std::string Title() const;

  // Mutators for the per-type handlers (registry.cpp).
  // Counts the line's usage under its request (TokenTally).
  void addUsage(const Line& line);
  void countMessage() { ++messages_; }
  void addModel(std::string_view m);
  void addDuration(std::int64_t ms) { dur_ms_ += ms, has_dur_ = true; }
  void setCustomTitle(std::string_view t) { custom_title_ = t; }
  void setAITitle(std::string_view t) { ai_title_ = t; }
  bool hasFirstUser() const { return !first_user_.empty(); }
  void setFirstUser(std::string_view t) { first_user_ = t; }

 private:
  static void vote(VoteMap& votes, base::LastEntry<VoteMap::value_type>& last, std::string_view key);

  VoteMap cwd_votes_;
  VoteMap branch_votes_;
  base::StringSet models_;
  base::LastEntry<VoteMap::value_type> last_cwd_;
  base::LastEntry<VoteMap::value_type> last_branch_;
  base::LastEntry<const std::string> last_model_;
  TokenTally tokens_;
  std::int64_t messages_ = 0;
  std::int64_t dur_ms_ = 0;
  bool has_dur_ = false;
  base::Time started_;
  base::Time ended_;
  std::string custom_title_;
  std::string ai_title_;
  std::string first_user_;
};

inline Stats NewStats() { return Stats(); }

// The content of the first "<tag" ... ">" up to "</tag>" (or the end).
std::string_view ExtractTag(std::string_view text, std::string_view tag);

// ---- What a user record's typed text is ----
//
// The typed text of a user record is its content string, or else its text
// blocks joined with "\n"; records marked isMeta have none. The session
// detail turns it into at most one event by ClassifyTyped; every kCommand
// and kUser text opens a turn, except a kUser text that is shell output
// directly following the shell command it belongs to (isLocalCmdOutput after
// an event whose text isLocalCmd), which joins that command's text.

enum class TypedKind {
  kNone,  // nothing shown: a skill body, a teammate message, a "stopped"
          // notification without result, or nothing left after cleaning
  kCommand,  // a slash command: its name and arguments
  kUser,     // any other message of the person: the cleaned text
  kTask,  // a task notification (text: the typed text as it was)
};

struct TypedText {
  TypedKind kind = TypedKind::kNone;
  std::string text;
};

TypedText ClassifyTyped(std::string_view typed);

bool isSkillDoc(std::string_view s);
bool isTaskNotification(std::string_view s);
// A "stopped" notification without a result: noise that the detail drops.
bool isStoppedNoiseNotification(std::string_view s);
bool isTeammateMessage(std::string_view s);
bool isLocalCmdOutput(std::string_view s);
bool isLocalCmd(std::string_view s);
// The typed text without command wrappers, reminders, caveats and terminal
// escape sequences, trimmed.
std::string cleanText(std::string_view s);
// Removes every ESC '[' [0-9;]* letter sequence (terminal colours, cursor moves).
std::string stripTerminalEscapes(std::string_view s);

}  // namespace elements
