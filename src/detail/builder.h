// The parse state behind SessionParser.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "detail/detail.h"
#include "detail/grouping.h"
#include "detail/record.h"
#include "elements/event.h"

namespace detail {

namespace internal {

// Short strings kept for the life of a parser, packed into blocks: one
// allocation per block instead of one per string. Views stay valid until the
// arena goes away.
class StringArena {
 public:
  std::string_view Store(std::string_view s);

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace internal

struct SessionParser::Builder {
  elements::BuildCtx ctx;
  // Request keys whose usage was counted (views into keys).
  internal::StringArena keys;
  std::unordered_set<std::string_view, elements::StringHash, std::equal_to<>> seen_req;
  std::vector<model::Event> events;
  std::vector<internal::EventInfo> info;  // one per event
  std::int64_t offset = 0;
  std::int64_t line = 0;
  std::vector<TurnPos> turn_starts;
  std::int64_t cur_line = 0;
  std::int64_t cur_start = 0;
  // Usage of a model response not yet given to an event.
  std::optional<model::EventUsage> pending_usage;
  std::string path;
  // Tool calls whose result may be a spawned teammate still to be linked to
  // its transcript; checked (and dropped once linked) at each grouping, so
  // that grouping need not look at every tool result of the session.
  std::vector<std::shared_ptr<model::ToolCall>> teammate_calls;

  // One decoded record.
  void handleLine(const internal::Record& r);

 private:
  void handleAssistant(const internal::Record& r);
  void handleUser(const internal::Record& r);
  void applyResults(const internal::Record& r);
  void append(model::Event e);
};

}  // namespace detail
