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
  if (r.Type == "assistant") {
    handleAssistant(r);
  } else if (r.Type == "user") {
    handleUser(r);
  } else if (r.Type == "system" && r.Subtype == "compact_boundary") {
    model::Event e;
    e.Kind = "compact_boundary";
    e.Timestamp = rawlog::ParseTime(r.Timestamp);
    e.System = model::SystemEvent{std::string(r.Subtype)};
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
  move(sum.Input, now.Input, was.Input);
  move(sum.Output, now.Output, was.Output);
  move(sum.CacheCreation, now.CacheCreation, was.CacheCreation);
  move(sum.CacheRead, now.CacheRead, was.CacheRead);
}

}  // namespace

// Claude Code writes one line per content block of a response, each with the
// response's usage so far: the input and cache counts repeat, output_tokens
// grows, and only the last line holds the final figures. A request's usage
// rides on the first event made after its first line with usage, and takes
// the figures of each later line of the request as it arrives, in this pass
// or a later one.
void SessionParser::Builder::countUsage(const internal::Record& r) {
  auto [req, added] = requests.Find(r.MessageID, r.RequestID);
  if (added) {
    req.slot = kPending;
    // A line with neither key stands alone: nothing comes back to it.
    if (!r.MessageID.empty() || !r.RequestID.empty()) pending_slots.push_back(&req.slot);
  }
  if (req.slot == kPending) {
    if (!pending_usage) pending_usage.emplace();
    addTo(*pending_usage, r.Usage, req.last);
  } else {
    model::Event& e = events[req.slot];
    addTo(*e.Usage, r.Usage, req.last);
    info[req.slot] = internal::DescribeEvent(e);
  }
  req.last = r.Usage;
}

void SessionParser::Builder::handleAssistant(const internal::Record& r) {
  ctx.ToolUseResult = {};
  if (r.HasUsage) countUsage(r);

  if (r.Blocks.empty()) return;
  base::Time ts = rawlog::ParseTime(r.Timestamp);
  for (const detail::internal::ContentBlock& b : r.Blocks) {
    std::optional<model::Event> e = detail::internal::BlockToEvent(b, &ctx);
    if (!e) continue;
    e->Timestamp = ts;
    e->Model = r.Model;
    // The usage rides on the first event made after it arrived.
    if (pending_usage) {
      e->Usage = pending_usage;
      pending_usage.reset();
      for (std::size_t* slot : pending_slots) *slot = events.size();
      pending_slots.clear();
    }
    append(std::move(*e));
  }
}

void SessionParser::Builder::applyResults(const internal::Record& r) {
  ctx.ToolUseResult = r.ToolUseResult;
  for (const detail::internal::ContentBlock& b : r.Blocks) {
    // Results land in the calls they answer; nothing here makes an event.
    (void)detail::internal::BlockToEvent(b, &ctx);
    if (b.Type != "tool_result") continue;
    bool maybe_teammate = r.ToolUseResult.empty()
                              ? base::TrimLeftSpace(b.Content).starts_with('{')
                              : r.Facts.teammate_spawned && !r.Facts.has_agent_id;
    if (!maybe_teammate) continue;
    if (auto it = ctx.Pending.find(b.ToolUseID); it != ctx.Pending.end()) {
      teammate_calls.push_back(it->second);
    }
  }
  ctx.ToolUseResult = {};
}

void SessionParser::Builder::handleUser(const internal::Record& r) {
  internal::MessageText typed = internal::userMessageText(r);
  if (r.IsMeta || !typed.found) {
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
      e.Kind = "task";
      e.Text = std::move(s);
      break;
    }
    case elements::TypedKind::kCommand:
      e.Kind = "user";
      e.Text = std::move(typed_as.text);
      break;
    case elements::TypedKind::kUser:
      // Shell output typed after "!cmd" arrives as its own record: show it
      // with the command it belongs to.
      if (internal::isLocalCmdOutput(typed_as.text) && !events.empty() &&
          events.back().Kind == "user" && internal::isLocalCmd(events.back().Text)) {
        events.back().Text += '\n';
        events.back().Text += typed_as.text;
        return;
      }
      e.Kind = "user";
      e.Text = std::move(typed_as.text);
      break;
  }
  e.Timestamp = rawlog::ParseTime(r.Timestamp);
  append(std::move(e));
}

}  // namespace detail
