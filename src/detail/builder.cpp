// From decoded records to detail events: which records make events, how
// usage is counted once per model request (at its final figures), and how
// tool results reach the calls they answer.
#include "detail/builder.h"

#include <algorithm>

#include "base/text.h"
#include "detail/text.h"
#include "elements/elements.h"
#include "rawlog/rawlog.h"

namespace detail {

void SessionParser::Builder::append(model::Event e) {
  info.push_back(internal::DescribeEvent(e));
  events.push_back(std::move(e));
}

void SessionParser::Builder::handleLine(const internal::Record& r) {
  if (r.type == "assistant") {
    handleAssistant(r);
  } else if (r.type == "user") {
    handleUser(r);
  } else if (r.type == "system" && r.subtype == "compact_boundary") {
    model::Event e;
    e.kind = "compact_boundary";
    e.timestamp = rawlog::ParseTime(r.timestamp);
    e.system = model::SystemEvent{std::string(r.subtype)};
    append(std::move(e));
  }
  // Every other record (attachments, titles, snapshots, ...) makes no event.
}

namespace {

void addTo(model::EventUsage& sum, const model::EventUsage& now, const model::EventUsage& was) {
  // Wrapping, so that a request's figures replaced later come out exact
  // whatever the file holds.
  auto move = [](std::int64_t& s, std::int64_t n, std::int64_t w) {
    s = static_cast<std::int64_t>(static_cast<std::uint64_t>(s) + static_cast<std::uint64_t>(n) -
                                  static_cast<std::uint64_t>(w));
  };
  move(sum.input, now.input, was.input);
  move(sum.output, now.output, was.output);
  move(sum.cache_creation, now.cache_creation, was.cache_creation);
  move(sum.cache_read, now.cache_read, was.cache_read);
}

}  // namespace

// Claude Code writes one line per content block of a response, each with the
// response's usage so far: the input and cache counts repeat, output_tokens
// grows, and only the last line holds the final figures. A request's usage
// rides on the first event made after its first line with usage, and takes
// the figures of each later line of the request as it arrives, in this pass
// or a later one.
void SessionParser::Builder::countUsage(const internal::Record& r) {
  auto [req, added] = requests.Find(r.message_id, r.request_id);
  if (added) {
    req.slot = kPending;
    // A line with neither key stands alone: nothing comes back to it.
    if (!r.message_id.empty() || !r.request_id.empty()) pending_slots.push_back(&req.slot);
  }
  if (req.slot == kPending) {
    if (!pending_usage) pending_usage.emplace();
    addTo(*pending_usage, r.usage, req.last);
  } else {
    model::Event& e = events[req.slot];
    addTo(*e.usage, r.usage, req.last);
    info[req.slot] = internal::DescribeEvent(e);
  }
  req.last = r.usage;
}

void SessionParser::Builder::handleAssistant(const internal::Record& r) {
  ctx.tool_use_result = {};
  if (r.has_usage) countUsage(r);

  if (r.blocks.empty()) return;
  base::Time ts = rawlog::ParseTime(r.timestamp);
  for (const detail::internal::ContentBlock& b : r.blocks) {
    std::optional<model::Event> e = detail::internal::BlockToEvent(b, &ctx);
    if (!e) continue;
    e->timestamp = ts;
    e->model = r.model;
    // The usage rides on the first event made after it arrived.
    if (pending_usage) {
      e->usage = pending_usage;
      pending_usage.reset();
      for (std::size_t* slot : pending_slots) *slot = events.size();
      pending_slots.clear();
    }
    append(std::move(*e));
  }
}

void SessionParser::Builder::applyResults(const internal::Record& r) {
  ctx.tool_use_result = r.tool_use_result;
  for (const detail::internal::ContentBlock& b : r.blocks) {
    // Results land in the calls they answer; nothing here makes an event.
    (void)detail::internal::BlockToEvent(b, &ctx);
    if (b.type != "tool_result") continue;
    bool maybe_teammate = r.tool_use_result.empty()
                              ? base::TrimLeftSpace(b.content).starts_with('{')
                              : r.facts.teammate_spawned && !r.facts.has_agent_id;
    if (!maybe_teammate) continue;
    if (auto it = ctx.pending.find(b.tool_use_id); it != ctx.pending.end()) {
      teammate_calls.push_back(it->second);
    }
  }
  ctx.tool_use_result = {};
}

void SessionParser::Builder::handleUser(const internal::Record& r) {
  internal::MessageText typed = internal::userMessageText(r);
  if (r.is_meta || !typed.found) {
    applyResults(r);
    return;
  }
  // Typed text: tool-result blocks beside it are not applied.
  elements::TypedText typed_as = elements::ClassifyTyped(typed.text);
  model::Event e;
  switch (typed_as.kind) {
    case elements::TypedKind::kNone:
      return;
    case elements::TypedKind::kTask: {
      std::string s = internal::formatTaskNotification(typed_as.text);
      if (s.empty()) return;
      e.kind = "task";
      e.text = std::move(s);
      break;
    }
    case elements::TypedKind::kCommand:
      e.kind = "user";
      e.text = std::move(typed_as.text);
      break;
    case elements::TypedKind::kUser:
      // Shell output typed after "!cmd" arrives as its own record: show it
      // with the command it belongs to.
      if (internal::isLocalCmdOutput(typed_as.text) && !events.empty() &&
          events.back().kind == "user" && internal::isLocalCmd(events.back().text)) {
        events.back().text += '\n';
        events.back().text += typed_as.text;
        return;
      }
      e.kind = "user";
      e.text = std::move(typed_as.text);
      break;
  }
  e.timestamp = rawlog::ParseTime(r.timestamp);
  append(std::move(e));
}

}  // namespace detail
