/*
 * Tests the telemetry module in two layers. The pure functions (user agent, sanitizers, scrubData,
 * envelopeFor, DecodeInbound) are checked against tables of inputs and expected outputs. The
 * Forwarder is then run against a FakeCollector on loopback, where WaitFor blocks up to ten
 * seconds for requests, so a missing request shows as a size mismatch rather than a hang.
 * ConfigOf, UserAgent and Dropped read a Forwarder's internal state.
 */
#include "telemetry/telemetry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_collector.h"
#include "telemetry/internal.h"

namespace {

using telemetry::Config;
using telemetry::Inbound;

// ---- Pure checks ----

TEST(TelemetryTest, UserAgentNamesTheSystemAndVersion) {
  // An empty version becomes "0", and an empty or unknown platform falls back to the Linux string.
  struct {
    const char* version;
    const char* platform;
    const char* want;
  } cases[] = {
      {"", "win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) lgl-extension/0"},
      {"1.4.2", "darwin", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) lgl-extension/1.4.2"},
      {"2.0.0", "linux", "Mozilla/5.0 (X11; Linux x86_64) lgl-extension/2.0.0"},
      {"2.0.0", "", "Mozilla/5.0 (X11; Linux x86_64) lgl-extension/2.0.0"},
      {"3", "freebsd", "Mozilla/5.0 (X11; Linux x86_64) lgl-extension/3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(telemetry::userAgentFor(c.version, c.platform), c.want) << c.platform;
  }
}

TEST(TelemetryTest, SanitizersKeepOnlyWholeMatches) {
  // k48 and k40 sit exactly at the length limits: "/" plus 48 characters passes and one more
  // character fails, and likewise for names.
  const std::string k48(48, 'a');
  const std::string k40(40, 'b');
  struct {
    // A function pointer lets one table cover all three sanitizers, since they share a signature.
    std::string (*fn)(std::string_view);
    std::string in;
    std::string want;
  } cases[] = {
      // Page paths: "/" and at most 48 of [A-Za-z0-9/_-]; empty means "/".
      {telemetry::sanitizeURL, "", "/"},
      {telemetry::sanitizeURL, "/", "/"},
      {telemetry::sanitizeURL, "/session/detail", "/session/detail"},
      {telemetry::sanitizeURL, "/Az09/_-", "/Az09/_-"},
      {telemetry::sanitizeURL, "/" + k48, "/" + k48},
      {telemetry::sanitizeURL, "/" + k48 + "a", ""},
      {telemetry::sanitizeURL, "/session?id=1", ""},
      {telemetry::sanitizeURL, "/file.md", ""},
      {telemetry::sanitizeURL, "session", ""},
      {telemetry::sanitizeURL, "/a b", ""},
      {telemetry::sanitizeURL, "/a\n", ""},
      {telemetry::sanitizeURL, "https://x/y", ""},
      // Event names: a lower-case letter and at most 40 of [a-z0-9_.].
      {telemetry::sanitizeName, "perf.detail_loaded", "perf.detail_loaded"},
      {telemetry::sanitizeName, "a", "a"},
      {telemetry::sanitizeName, "x" + k40, "x" + k40},
      {telemetry::sanitizeName, "x" + k40 + "b", ""},
      {telemetry::sanitizeName, "Perf.loaded", ""},
      {telemetry::sanitizeName, "1st", ""},
      {telemetry::sanitizeName, "_x", ""},
      {telemetry::sanitizeName, "perf-loaded", ""},
      {telemetry::sanitizeName, "", ""},
      // Languages: two lower-case letters, optionally "-" and two letters.
      {telemetry::sanitizeLang, "en", "en"},
      {telemetry::sanitizeLang, "zh-CN", "zh-CN"},
      {telemetry::sanitizeLang, "es-mx", "es-mx"},
      {telemetry::sanitizeLang, "en_US", ""},
      {telemetry::sanitizeLang, "English", ""},
      {telemetry::sanitizeLang, "EN", ""},
      {telemetry::sanitizeLang, "en-USA", ""},
      {telemetry::sanitizeLang, "e", ""},
      {telemetry::sanitizeLang, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << "input: " << c.in;
}

// Both '/' and '\\' count as separators.
TEST(TelemetryTest, ContainsPathSepFindsEitherSlash) {
  EXPECT_TRUE(telemetry::containsPathSep("a/b"));
  EXPECT_TRUE(telemetry::containsPathSep("C:\\x"));
  EXPECT_FALSE(telemetry::containsPathSep("plain text: ok"));
  EXPECT_FALSE(telemetry::containsPathSep(""));
}

TEST(TelemetryTest, ScrubDataKeepsSmallScalarsWithoutPaths) {
  // The cases show the rules: only strings, numbers and booleans survive; keys and strings over 64
  // bytes, strings with a path separator, null, lists and nested objects are dropped; output keys
  // come out sorted ("n" before "ok"). The C string "a\\\\b" is JSON "a\\b", the value a\b, so its
  // backslash drops it. 1e400 is out of double range and is dropped.
  const std::string k64(64, 'k');
  const std::string v64(64, 'v');
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {R"({"format":"md","ok":true,"n":3,"path":"a/b","nested":{"x":1}})",
       R"({"format":"md","n":3,"ok":true})"},
      // Numbers travel as doubles.
      {R"({"a":1.50,"b":-2,"c":1e21,"d":3.0,"e":1e400,"f":0.1,"g":-0})",
       R"({"a":1.5,"b":-2,"c":1e+21,"d":3,"f":0.1,"g":-0})"},
      // Byte limits of keys and texts, separators, null and lists.
      {"{\"" + k64 + "\":1,\"" + k64 + "x\":2,\"t\":\"" + v64 + "\",\"u\":\"" + v64 +
           "x\",\"w\":\"a\\\\b\",\"z\":null,\"l\":[1]}",
       "{\"" + k64 + "\":1,\"t\":\"" + v64 + "\"}"},
      // HTML-sensitive characters are escaped when written again.
      {R"({"q":"<b>&"})", R"({"q":"\u003cb\u003e\u0026"})"},
      // A repeated key keeps its last value, in its first place.
      {R"({"a":1,"a":"x/y","b":2})", R"({"b":2})"},
      {R"({"a":"x/y","a":true})", R"({"a":true})"},
      // Nothing forwardable, or not an object: no data at all.
      {R"({"path":"/home/u","deep":{"a":1},"list":[]})", ""},
      {"{}", ""},
      {"", ""},
      {"null", ""},
      {"[1,2]", ""},
      {"{\"a\":", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry::scrubData(c.in), c.want) << c.in;
}

TEST(TelemetryTest, ScrubDataForwardsTheFirstTwelveQualifyingEntries) {
  // 14 entries, one of them a list: the first twelve scalars are kept.
  std::string in = "{";
  // Keys k100 to k113 all have three digits, so sorted order equals insertion order. k103 is a
  // list and is skipped; the twelve kept are k100 to k102 and k104 to k112, and k113 is the
  // thirteenth scalar and is left out.
  for (int i = 0; i < 14; ++i) {
    if (i > 0) in += ',';
    in += "\"k" + std::to_string(100 + i) + "\":" + (i == 3 ? "[]" : std::to_string(i));
  }
  in += '}';
  EXPECT_EQ(telemetry::scrubData(in),
            R"({"k100":0,"k101":1,"k102":2,"k104":4,"k105":5,"k106":6,"k107":7,"k108":8,)"
            R"("k109":9,"k110":10,"k111":11,"k112":12})");
}

TEST(TelemetryTest, EnvelopeCarriesTheCleanedEvent) {
  // Judging by the expected envelopes, the fields are enabled, host, website id, version (sent as
  // "tag"), machine id (sent as "id") and platform.
  const Config full{true, "http://collector", "site-1", "1.2.3", "machine-9", "linux"};
  const Config bare{true, "http://collector", "site-1", "", "", ""};
  const std::string data = R"({"format":"md","path":"a/b","ok":true})";
  struct {
    const char* name;
    // The references bind to full and bare, which outlive the table.
    const Config& cfg;
    Inbound in;
    std::string want;
  } cases[] = {
      {"named event", full, {"event", "/session/detail", "export.done", data, "en-US"},
       R"({"type":"event","payload":{"website":"site-1","hostname":"plugin","url":"/session/detail",)"
       R"("language":"en-US","tag":"1.2.3","id":"machine-9","name":"export.done",)"
       R"("data":{"format":"md","ok":true}}})"},
      {"page view drops name and data", full, {"pageview", "", "export.done", data, "ko"},
       R"({"type":"event","payload":{"website":"site-1","hostname":"plugin","url":"/",)"
       R"("language":"ko","tag":"1.2.3","id":"machine-9"}})"},
      {"empty optional values", bare, {"event", "/x", "perf.loaded", "", "en_US"},
       R"({"type":"event","payload":{"website":"site-1","hostname":"plugin","url":"/x",)"
       R"("name":"perf.loaded"}})"},
      {"data without forwardable entries", bare,
       {"event", "/x", "perf.loaded", R"({"p":"/etc"})", ""},
       R"({"type":"event","payload":{"website":"site-1","hostname":"plugin","url":"/x",)"
       R"("name":"perf.loaded"}})"},
      {"bad url", full, {"pageview", "/a.b", "", "", "en"}, ""},
      {"bad name", full, {"event", "/x", "Export", data, "en"}, ""},
      {"event without name", full, {"event", "/x", "", "", "en"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(telemetry::envelopeFor(c.cfg, c.in), c.want) << c.name;
}

TEST(TelemetryTest, DecodeInboundReadsTheUiEvent) {
  // data is kept as the raw text of the object, so "[1, 2]" keeps its space and "<" is not
  // escaped; unknown keys such as "extra" are ignored.
  auto in = telemetry::DecodeInbound(
      R"({"kind":"event","url":"/a","name":"n.x","data":{"k":[1, 2],"s":"<"},"locale":"ja","extra":5})");
  ASSERT_TRUE(in.has_value()) << in.error().message();
  EXPECT_EQ(in->kind, "event");
  EXPECT_EQ(in->url, "/a");
  EXPECT_EQ(in->name, "n.x");
  EXPECT_EQ(in->data, R"({"k":[1, 2],"s":"<"})");
  EXPECT_EQ(in->locale, "ja");

  // null values decode as empty strings rather than errors.
  auto sparse = telemetry::DecodeInbound(R"({"url":null,"data":null})");
  ASSERT_TRUE(sparse.has_value());
  EXPECT_EQ(sparse->kind, "");
  EXPECT_EQ(sparse->url, "");
  EXPECT_EQ(sparse->data, "");

  // Rejected: non-objects, a non-string kind, data that is neither an object nor null, and
  // trailing text after the object.
  for (const char* bad : {"", "not json", "[]", R"({"kind":1})", R"({"data":[1]})",
                          R"({"data":"x"})", R"({"url":"/a"} x)"}) {
    EXPECT_FALSE(telemetry::DecodeInbound(bad).has_value()) << bad;
  }
}

TEST(TelemetryTest, DisabledTelemetryHasNoForwarder) {
  Config cfg;
  cfg.enabled = false;
  // A host is set so that only enabled=false can explain the null result.
  cfg.host = "http://127.0.0.1:9";
  EXPECT_EQ(telemetry::Forwarder::New(cfg), nullptr);
}

TEST(TelemetryTest, EmptyCollectorSettingsTakeTheDefaults) {
  Config cfg;
  cfg.enabled = true;
  // The empty version turns into "/0" in the user agent, as in the first table.
  cfg.platform = "win32";
  auto f = telemetry::Forwarder::New(cfg);  // nothing is queued, so nothing is sent
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ConfigOf(*f).host, telemetry::kDefaultHost);
  EXPECT_EQ(ConfigOf(*f).website_id, telemetry::kDefaultWebsiteID);
  EXPECT_EQ(ConfigOf(*f).website_id.size(), 36u);
  EXPECT_EQ(UserAgent(*f), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) lgl-extension/0");
}

// ---- Against a fake collector on the loopback interface ----

using testsupport::FakeCollector;
using Request = testsupport::CollectedRequest;

// darwin is chosen so that the posting test can check the Macintosh user agent.
Config collectorConfig(const FakeCollector& c) {
  return Config{true, c.url(), "site-1", "1.2.3", "machine-9", "darwin"};
}

TEST(ForwarderTest, PostsTheScrubbedEventToTheCollector) {
  FakeCollector collector(FakeCollector::Mode::kAnswer);
  auto f = telemetry::Forwarder::New(collectorConfig(collector));
  ASSERT_NE(f, nullptr);
  f->Enqueue({"event", "/session/detail", "export.done",
              R"({"format":"md","ok":true,"n":3,"path":"a/b","nested":{"x":1}})", "en"});

  auto requests = collector.WaitFor(1);
  ASSERT_EQ(requests.size(), 1u);
  const Request& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/send");
  // Header names are lower case because FakeCollector lowers them while parsing.
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.headers.at("user-agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) lgl-extension/1.2.3");
  EXPECT_EQ(r.body,
            R"({"type":"event","payload":{"website":"site-1","hostname":"plugin",)"
            R"("url":"/session/detail","language":"en","tag":"1.2.3","id":"machine-9",)"
            R"("name":"export.done","data":{"format":"md","n":3,"ok":true}}})");
}

TEST(ForwarderTest, SendsInArrivalOrderAndSkipsDroppedEvents) {
  FakeCollector collector(FakeCollector::Mode::kAnswer);
  auto f = telemetry::Forwarder::New(collectorConfig(collector));
  ASSERT_NE(f, nullptr);
  // Events the envelope rejects are skipped without a request, and the invalid locale "english" is
  // simply omitted from the second body.
  f->Enqueue({"pageview", "/a?q=1", "", "", ""});      // bad path: dropped
  f->Enqueue({"pageview", "/first", "", "", ""});
  f->Enqueue({"event", "/x", "Bad-Name", "", ""});     // bad name: dropped
  f->Enqueue({"event", "/second", "ui.click", "", "english"});

  auto requests = collector.WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body,
            R"({"type":"event","payload":{"website":"site-1","hostname":"plugin",)"
            R"("url":"/first","tag":"1.2.3","id":"machine-9"}})");
  EXPECT_EQ(requests[1].body,
            R"({"type":"event","payload":{"website":"site-1","hostname":"plugin",)"
            R"("url":"/second","tag":"1.2.3","id":"machine-9","name":"ui.click"}})");
  // Zero shows that rejected events do not count as dropped; the counter tracks only queue
  // overflow, as the next test checks.
  EXPECT_EQ(Dropped(*f), 0u);
}

TEST(ForwarderTest, HangingCollectorHoldsOneInFlightAndAFullQueue) {
  FakeCollector collector(FakeCollector::Mode::kHang);
  auto f = telemetry::Forwarder::New(collectorConfig(collector));
  ASSERT_NE(f, nullptr);
  f->Enqueue({"pageview", "/0", "", "", ""});
  // The hanging collector has read this request and never answers, so it stays in flight and the
  // queue starts empty.
  ASSERT_EQ(collector.WaitFor(1).size(), 1u);  // now in flight, and the queue is empty

  for (int i = 1; i < 300; ++i) f->Enqueue({"pageview", "/" + std::to_string(i), "", "", ""});
  // Of the 299 later events, kQueueCapacity fit in the queue and every one beyond that is dropped.
  EXPECT_EQ(Dropped(*f), 299u - telemetry::kQueueCapacity);

  // Ending the forwarder does not wait out the exchange's time limit.
  auto start = std::chrono::steady_clock::now();
  f.reset();
  // 2500 ms is the bound for destruction while an exchange is stuck; the count of one afterwards
  // shows no queued event reached the collector by then.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(collector.WaitFor(1).size(), 1u);
}

}  // namespace
