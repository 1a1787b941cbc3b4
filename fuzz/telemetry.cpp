// The telemetry scrubbers over arbitrary event bodies: what leaves the
// machine is valid JSON with at most 12 data entries of flags, numbers and
// short texts without path separators; URL, name and language are either
// dropped or kept exactly.
#include "telemetry/telemetry.h"

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "telemetry/internal.h"

namespace {

// One parser serves every call so its buffers are reused; a parsed document stays valid only until
// the next parse, so each check finishes with one document before parsing another.
simdjson::dom::parser& parser() {
  static simdjson::dom::parser p;
  return p;
}

// The data object must hold 1 to 12 entries, each a bool, number or string, and no string may
// contain a path separator as telemetry::containsPathSep judges it; an empty object fails.
void checkData(simdjson::dom::element data, std::string_view doc) {
  LL_FUZZ_CHECK(data.is_object(), doc);
  std::size_t n = 0;
  const simdjson::dom::object obj = data.get_object().value();
  for (simdjson::dom::key_value_pair kv : obj) {
    ++n;
    const simdjson::dom::element v = kv.value;
    LL_FUZZ_CHECK(v.is_bool() || v.is_number() || v.is_string(), doc);
    if (v.is_string()) LL_FUZZ_CHECK(!telemetry::containsPathSep(v.get_string().value()), doc);
  }
  LL_FUZZ_CHECK(n >= 1 && n <= 12, doc);
}

// A sanitizer may drop a value (empty result) or keep it exactly; the only rewrite allowed is an
// empty input becoming "/". Anything kept must be a fixed point: sanitizing it again returns the
// same text.
void checkSanitizer(std::string (*f)(std::string_view), std::string_view in) {
  std::string out = f(in);
  LL_FUZZ_CHECK(out.empty() || out == in || (in.empty() && out == "/"), out);
  LL_FUZZ_CHECK(out.empty() || f(out) == out, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const std::string scrubbed = telemetry::scrubData(body);
  // An empty scrub result means nothing is sent, so only non-empty output must parse.
  if (!scrubbed.empty()) {
    auto doc = parser().parse(fuzz::WidenBigIntegers(scrubbed));
    LL_FUZZ_CHECK(doc.error() == simdjson::SUCCESS, scrubbed);
    checkData(doc.value(), scrubbed);
  }

  base::Result<telemetry::Inbound> in = telemetry::DecodeInbound(body);
  // Bodies that do not decode end the run; the sanitizers and the envelope are checked only on
  // decoded events.
  if (!in) return 0;
  checkSanitizer(telemetry::sanitizeURL, in->url);
  checkSanitizer(telemetry::sanitizeName, in->name);
  checkSanitizer(telemetry::sanitizeLang, in->locale);

  // Fixed config values, so the envelope varies only with the decoded event.
  telemetry::Config cfg;
  cfg.website_id = "site";
  cfg.app_version = "1.0.0";
  cfg.machine_id = "machine";
  const std::string env = telemetry::envelopeFor(cfg, *in);
  // An empty envelope means the event is not sent.
  if (env.empty()) return 0;
  auto doc = parser().parse(fuzz::WidenBigIntegers(env));
  LL_FUZZ_CHECK(doc.error() == simdjson::SUCCESS, env);
  simdjson::dom::element payload = doc.value()["payload"];
  std::string_view url = payload["url"].get_string().value();
  // The URL in the envelope must already be sanitized, so a second pass leaves it unchanged.
  LL_FUZZ_CHECK(telemetry::sanitizeURL(url) == url, env);
  simdjson::dom::element d;
  // The data entry is optional; when present it must meet the same rules as scrubData's output.
  if (payload["data"].get(d) == simdjson::SUCCESS) checkData(d, env);
  return 0;
}
