// The parse state behind SessionParser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/detail.h"
#include "detail/grouping.h"
#include "detail/record.h"
#include "detail/event.h"

namespace detail {

struct SessionParser::Builder {
  // The slot of a request whose usage waits in pending_usage.
  static constexpr std::size_t kPending = SIZE_MAX;

  detail::internal::BuildCtx ctx;
  // Each model request with its latest figures and the event that carries
  // its usage (kPending until one is made).
  elements::RequestTable<model::EventUsage, std::size_t> requests;
  std::vector<model::Event> events;
  std::vector<internal::EventInfo> info;  // one per event
  std::int64_t offset = 0;
  std::int64_t line = 0;
  std::vector<TurnPos> turn_starts;
  std::int64_t cur_line = 0;
  std::int64_t cur_start = 0;
  // Usage of model requests not yet given to an event, and the slots of
  // those requests (pointers into `requests`, stable until it is cleared).
  std::optional<model::EventUsage> pending_usage;
  std::vector<std::size_t*> pending_slots;
  std::string path;
  // Tool calls whose result may be a spawned teammate still to be linked to
  // its transcript; checked (and dropped once linked) at each grouping, so
  // that grouping need not look at every tool result of the session.
  std::vector<std::shared_ptr<model::ToolCall>> teammate_calls;

  // One decoded record.
  void handleLine(const internal::Record& r);

 private:
  void handleAssistant(const internal::Record& r);
  void countUsage(const internal::Record& r);
  void handleUser(const internal::Record& r);
  void applyResults(const internal::Record& r);
  void append(model::Event e);
};

}  // namespace detail
