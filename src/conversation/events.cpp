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
      dst = &env.type;
    } else if (field.key == "subtype") {
      dst = &env.subtype;
    } else if (field.key == "session_id") {
      dst = &env.session_id;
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
  if (env->type == "result") {
    f.kind = "done";
  } else if (env->type == "system") {
    if (env->subtype != "init" || env->session_id.empty()) return std::nullopt;
    f.kind = "session";
    f.session_id = std::move(env->session_id);
  } else if (env->type == "user" || env->type == "assistant") {
    f.kind = "changed";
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
  f.kind = "raw";
  f.raw = std::make_shared<const std::string>(line);  // the one copy, shared by all
  f.raw_checked = true;
  f.raw_valid = ValidJSON(line);
  std::lock_guard lock(mu);
  f.turn_index = turn_index;
  broadcastLocked(f);
}

void Conversation::Impl::handleFrame(Frame f) {
  std::lock_guard lock(mu);
  if (f.kind == "done") {
    state = conversation::State::kIdle;
    Frame st;
    st.kind = "status";
    st.state = state;
    st.turn_index = turn_index;
    broadcastLocked(st);
  }
  f.turn_index = turn_index;
  broadcastLocked(f);
}

}  // namespace conversation
