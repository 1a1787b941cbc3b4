// The conversation's reading of the child's output lines over arbitrary
// bytes. Invariants: a line is read the same whether parsed in place or
// copied; the frame it gives follows the protocol table; a raw frame encodes
// exactly when its line is valid JSON, and its encoding parses with the
// line's value unchanged under "raw".
#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversation/conversation.h"
#include "conversation/events.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string padded(line);
  padded.append(64, '}');
  const std::string_view in_place(padded.data(), line.size());

  auto env = conversation::decodeEnvelope(line);
  auto env_in_place = conversation::decodeEnvelope(in_place, 64);
  LL_FUZZ_CHECK(env.has_value() == env_in_place.has_value());
  auto frame = conversation::parseStreamLine(in_place, 64);
  if (env) {
    LL_FUZZ_CHECK(env->type == env_in_place->type && env->subtype == env_in_place->subtype &&
                  env->session_id == env_in_place->session_id);
    std::string want;
    if (env->type == "result") want = "done";
    if (env->type == "system" && env->subtype == "init" && !env->session_id.empty())
      want = "session";
    if (env->type == "user" || env->type == "assistant") want = "changed";
    LL_FUZZ_CHECK(frame.has_value() == !want.empty());
    if (frame) {
      LL_FUZZ_CHECK(frame->kind == want);
      if (want == "session") LL_FUZZ_CHECK(frame->session_id == env->session_id);
    }
  } else {
    LL_FUZZ_CHECK(!frame.has_value());
  }

  simdjson::dom::parser parser;
  auto own = parser.parse(padded.data(), line.size(), false);
  const bool valid = own.error() == simdjson::SUCCESS;
  LL_FUZZ_CHECK(conversation::ValidJSON(line) == valid);
  const std::string want_raw = valid ? simdjson::to_string(own.value()) : std::string();

  conversation::Frame raw;
  raw.kind = "raw";
  raw.raw = std::make_shared<const std::string>(line);
  raw.turn_index = 3;
  auto encoded = conversation::EncodeFrame(raw);
  if (line.empty()) {
    LL_FUZZ_CHECK(encoded.has_value());
    return 0;
  }
  LL_FUZZ_CHECK(encoded.has_value() == valid);
  if (!encoded) return 0;
  simdjson::dom::parser p2;
  auto doc = p2.parse(*encoded);
  LL_FUZZ_CHECK(doc.error() == simdjson::SUCCESS, *encoded);
  simdjson::dom::element r;
  LL_FUZZ_CHECK(doc.value()["raw"].get(r) == simdjson::SUCCESS, *encoded);
  LL_FUZZ_CHECK(simdjson::to_string(r) == want_raw, *encoded);
  return 0;
}
