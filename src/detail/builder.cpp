// From decoded records to detail events: which records make events, how
// usage is counted once per model request, and how tool results reach the
// calls they answer.
#include "detail/builder.h"

#include <algorithm>

#include "base/text.h"
#include "detail/text.h"
#include "elements/elements.h"
#include "rawlog/rawlog.h"

namespace detail {

std::string_view internal::StringArena::Store(std::string_view s) {
  if (s.empty()) return {};
  if (blocks_.empty() || s.size() > cap_ - used_) {
    std::size_t size = std::max(kBlockSize, s.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    used_ = 0;
    cap_ = size;
  }
  char* p = blocks_.back().get() + used_;
  std::copy(s.begin(), s.end(), p);
  used_ += s.size();
  return {p, s.size()};
}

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

void SessionParser::Builder::handleAssistant(const internal::Record& r) {
  ctx.ToolUseResult = {};

  // Claude Code writes one line per content block and repeats the response's
  // usage on each: count it once per request. Usage without any key cannot
  // be told apart from a repeat and is not counted.
  std::string uuid_key;
  std::string_view key = r.RequestID;
  if (key.empty() && !r.UUID.empty()) {
    uuid_key = "uuid:";
    uuid_key += r.UUID;
    key = uuid_key;
  }
  if (r.HasUsage && !key.empty() && !seen_req.contains(key)) {
    seen_req.insert(keys.Store(key));
    model::EventUsage u{r.Usage.Input, r.Usage.Output, r.Usage.CacheCreation, r.Usage.CacheRead};
    if (pending_usage) {
      pending_usage->Input += u.Input;
      pending_usage->Output += u.Output;
      pending_usage->CacheCreation += u.CacheCreation;
      pending_usage->CacheRead += u.CacheRead;
    } else {
      pending_usage = u;
    }
  }

  if (r.Blocks.empty()) return;
  base::Time ts = rawlog::ParseTime(r.Timestamp);
  for (const elements::ContentBlock& b : r.Blocks) {
    std::optional<model::Event> e = elements::BlockToEvent(b, &ctx);
    if (!e) continue;
    e->Timestamp = ts;
    e->Model = r.Model;
    // The usage rides on the first event made after it arrived.
    if (pending_usage) {
      e->Usage = pending_usage;
      pending_usage.reset();
    }
    append(std::move(*e));
  }
}

void SessionParser::Builder::applyResults(const internal::Record& r) {
  ctx.ToolUseResult = r.ToolUseResult;
  for (const elements::ContentBlock& b : r.Blocks) {
    // Results land in the calls they answer; nothing here makes an event.
    (void)elements::BlockToEvent(b, &ctx);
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
  const std::string& t = typed.text;
  if (internal::isSkillDoc(t)) return;

  model::Event e;
  e.Timestamp = rawlog::ParseTime(r.Timestamp);
  if (elements::SlashCommandResult cmd = elements::SlashCommand(t); cmd.found) {
    e.Kind = "user";
    e.Text = std::move(cmd.command);
    append(std::move(e));
    return;
  }
  if (internal::isTaskNotification(t)) {
    if (internal::isStoppedNoiseNotification(t)) return;
    std::string s = internal::formatTaskNotification(t);
    if (s.empty()) return;
    e.Kind = "task";
    e.Text = std::move(s);
    append(std::move(e));
    return;
  }
  if (internal::isTeammateMessage(t)) return;

  std::string s = internal::cleanText(t);
  if (s.empty()) return;
  // Shell output typed after "!cmd" arrives as its own record: show it with
  // the command it belongs to.
  if (internal::isLocalCmdOutput(s) && !events.empty() && events.back().Kind == "user" &&
      internal::isLocalCmd(events.back().Text)) {
    events.back().Text += '\n';
    events.back().Text += s;
    return;
  }
  e.Kind = "user";
  e.Text = std::move(s);
  append(std::move(e));
}

}  // namespace detail
