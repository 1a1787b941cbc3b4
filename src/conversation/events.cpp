// The output protocol (which lines give which frames) and the conversation's
// frame fan-out.
#include "conversation/events.h"

#include <simdjson.h>

#include "conversation/conversation_impl.h"

namespace conversation {

namespace {

// Big documents leave the parser's buffers big; give them back afterwards.
constexpr std::size_t kKeepParserCapacity = 4 << 20;

simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

void trimParser(simdjson::dom::parser& parser) {
  if (parser.capacity() > kKeepParserCapacity) parser = simdjson::dom::parser();
}

// The DOM parser validates the whole line (grammar, UTF-8, nothing after the
// value), which a lazy reader would not.
simdjson::simdjson_result<simdjson::dom::element> parseLine(simdjson::dom::parser& parser,
                                                            std::string_view line,
                                                            std::size_t padding) {
  bool in_place = padding >= simdjson::SIMDJSON_PADDING;
  return parser.parse(line.data(), line.size(), /*realloc_if_needed=*/!in_place);
}

}  // namespace

bool ValidJSON(std::string_view json) {
  auto& parser = threadParser();
  bool ok = parseLine(parser, json, 0).error() == simdjson::SUCCESS;
  trimParser(parser);
  return ok;
}

std::optional<StreamEnvelope> decodeEnvelope(std::string_view line, std::size_t padding) {
  auto& parser = threadParser();
  simdjson::dom::object obj;
  if (parseLine(parser, line, padding).get(obj) != simdjson::SUCCESS) {
    trimParser(parser);
    return std::nullopt;
  }
  StreamEnvelope env;
  bool ok = true;
  for (auto field : obj) {
    std::string* dst = nullptr;
    if (field.key == "type") {
      dst = &env.Type;
    } else if (field.key == "subtype") {
      dst = &env.Subtype;
    } else if (field.key == "session_id") {
      dst = &env.SessionID;
    } else {
      continue;
    }
    if (field.value.is_null()) continue;  // null leaves the key as it was
    std::string_view s;
    if (field.value.get(s) != simdjson::SUCCESS) {
      ok = false;  // a key of the wrong type fails the whole line
      break;
    }
    dst->assign(s);
  }
  trimParser(parser);
  if (!ok) return std::nullopt;
  return env;
}

std::optional<Frame> parseStreamLine(std::string_view line, std::size_t padding) {
  auto env = decodeEnvelope(line, padding);
  if (!env) return std::nullopt;
  Frame f;
  if (env->Type == "result") {
    f.Kind = "done";
  } else if (env->Type == "system") {
    if (env->Subtype != "init" || env->SessionID.empty()) return std::nullopt;
    f.Kind = "session";
    f.SessionID = std::move(env->SessionID);
  } else if (env->Type == "user" || env->Type == "assistant") {
    f.Kind = "changed";
  } else {
    return std::nullopt;
  }
  return f;
}

// ---------------------------------------------------------------------------
// Fan-out

void Conversation::Impl::broadcastLocked(const Frame& f) {
  for (const auto& q : subscribers) q->TryPush(f);
}

void Conversation::Impl::broadcastRaw(std::string_view line) {
  Frame f;
  f.Kind = "raw";
  f.Raw = std::make_shared<const std::string>(line);  // the one copy, shared by all
  f.RawChecked = true;
  f.RawValid = ValidJSON(line);
  std::lock_guard lock(mu);
  f.TurnIndex = turn_index;
  broadcastLocked(f);
}

void Conversation::Impl::handleFrame(Frame f) {
  std::lock_guard lock(mu);
  if (f.Kind == "done") {
    state = conversation::State::kIdle;
    Frame st;
    st.Kind = "status";
    st.State = state;
    st.TurnIndex = turn_index;
    broadcastLocked(st);
  }
  f.TurnIndex = turn_index;
  broadcastLocked(f);
}

}  // namespace conversation
