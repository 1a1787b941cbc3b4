// The HTTP service against a real server on a loopback port with a real
// client: routing, the middleware chain, static files and the endpoints of the
// session list, analytics, health, shutdown, telemetry and annotations.
#include "httpapi/httpapi.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "httpapi/chain.h"
#include "scanner/store.h"
#include "scanner/scanner.h"
#include "httpapi/test_server.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Get;
using testsupport::Http;
using testsupport::HttpRequest;

// Builds one transcript line from the type and extra, which must be JSON members without braces,
// followed by a newline.
std::string line(const std::string& type, const std::string& extra) {
  return "{\"type\":\"" + type + "\"," + extra + "}\n";
}

// s1 lives in alpha on branch main, with one Bash call running git status and 100 plus 20 tokens.
// s2 lives in beta with no branch, and its text holds HTML-sensitive and non-ASCII characters.
// SetUp calls the virtual Configure inside Start, so a subclass such as IdleServerTest changes
// Deps before the server starts.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.Write("projects/-w-alpha/s1.jsonl",
              line("user", R"("cwd":"/w/alpha","gitBranch":"main","timestamp":"2026-12-01T10:00:00Z","message":{"content":"Fix the parser"})") +
                  line("assistant", R"("timestamp":"2026-12-01T10:00:05Z","requestId":"r1","message":{"model":"claude-sonnet-4","usage":{"input_tokens":100,"output_tokens":20},"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"git status"}}]})"));
    tmp.Write("projects/-w-beta/s2.jsonl",
              line("user", R"("cwd":"/w/beta","timestamp":"2026-12-02T10:00:00Z","message":{"content":"Write <docs> & tests, café 文档 😀"})"));
    srv.Start([this](httpapi::Deps& d) { Configure(d); });
    port = srv.port;
    projects = srv.projects;
  }

  virtual void Configure(httpapi::Deps&) {}

  testsupport::TempDir tmp;
  testsupport::TestServer srv{tmp};
  // These references bind to srv's counters, so srv must be declared above them and exist first.
  std::atomic<bool>& throw_on_scan = srv.throw_on_scan;
  std::atomic<int>& shutdowns = srv.shutdowns;
  std::string projects;
  std::uint16_t port = 0;
};

// Captures what the process writes to standard output (the access log).
class StdoutCapture {
 public:
  // stdout is flushed first so earlier buffered output goes to the real stream. Then fd 1 is
  // pointed at a file named by the pid, which catches the access log the server's threads write in
  // this process.
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    path_ = std::filesystem::temp_directory_path() / ("ll-stdout-" + std::to_string(getpid()));
    int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  std::string Finish() {
    // Flushes before restoring fd 1 so nothing buffered lands on the terminal, then reads the file
    // and removes it.
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::string text = testsupport::ReadFile(path_);
    std::filesystem::remove(path_);
    return text;
  }

 private:
  int saved_;
  std::filesystem::path path_;
};

// Each reply must begin with body_start. A known API path with the wrong method gets 405. An
// unknown API path, a UI route, any method on a page path and a path climbing out of the folder
// all get the page. A bad percent escape gets 500.
TEST_F(ServerTest, RoutesMethodsAndTheUIFallback) {
  struct {
    const char* method;
    const char* target;
    int status;
    const char* body_start;
  } cases[] = {
      {"GET", "/api/healthz", 200, "{\"dir\":"},
      {"GET", "/api/repos", 200, "{\"repos\":["},
      {"GET", "/api/sessions", 200, "{\"sessions\":["},
      {"POST", "/api/sessions", 405, "{\"message\":\"Method Not Allowed\"}\n"},
      {"DELETE", "/api/repos", 405, "{\"message\":\"Method Not Allowed\"}\n"},
      {"GET", "/api/nonexistent", 200, "<!doctype html>"},
      {"GET", "/sessions/abc", 200, "<!doctype html>"},
      {"POST", "/dashboard", 200, "<!doctype html>"},
      {"GET", "/", 200, "<!doctype html>"},
      {"GET", "/index.html", 200, "<!doctype html>"},
      // Without an idle time-out the shutdown route does not exist.
      {"POST", "/api/shutdown", 200, "<!doctype html>"},
      {"GET", "/%zz", 500, "{\"message\":\"Internal Server Error\"}"},
      // Static paths never leave the embedded folder.
      {"GET", "/../../etc/passwd", 200, "<!doctype html>"},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.method = c.method;
    r.target = c.target;
    auto reply = Http(port, r);
    EXPECT_EQ(reply.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(reply.body.rfind(c.body_start, 0), 0u) << c.method << " " << c.target << "\n"
                                                       << reply.body;
  }
  // None of these requests, the shutdown path included, may trigger a shutdown.
  EXPECT_EQ(shutdowns.load(), 0);
}

TEST_F(ServerTest, RequestIdRoundTripAndAccessLog) {
  StdoutCapture cap;
  HttpRequest r;
  r.target = "/api/repos";
  r.headers = {{"X-Request-Id", "abc"}, {"User-Agent", "te\"st"}};
  auto given = Http(port, r);
  auto fresh = Get(port, "/api/healthz?x=1");
  // The capture ends here so that stdout is restored before the ASSERT below can end the test.
  std::string log = cap.Finish();
  EXPECT_EQ(given.Header("X-Request-Id"), "abc");
  std::string id = fresh.Header("X-Request-Id");
  // A request without an id gets a fresh one of 32 letters; a given id is echoed.
  ASSERT_EQ(id.size(), 32u);
  for (char ch : id) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(ch))) << id;
  EXPECT_NE(log.find("\"id\":\"abc\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"id\":\"" + id + "\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"uri\":\"/api/healthz?x=1\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"user_agent\":\"te\\\"st\""), std::string::npos) << log;
  // Exactly the template's keys, in order.
  std::string first = log.substr(0, log.find('\n'));
  // The first line belongs to the /api/repos request. Keys are found by scanning quotes: a quoted
  // string followed by a colon is a key. The scan then jumps to the next comma or brace, which
  // skips that key's value. For example, "time":"…", yields time and resumes at the comma.
  std::vector<std::string> keys;
  for (std::size_t p = 0; (p = first.find("\"", p)) != std::string::npos;) {
    std::size_t e = first.find("\"", p + 1);
    if (first[e + 1] == ':') keys.push_back(first.substr(p + 1, e - p - 1));
    p = first.find_first_of(",}", e + 1);
    if (p == std::string::npos) break;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "id", "remote_ip", "host", "method", "uri",
                                            "user_agent", "status", "error", "latency",
                                            "latency_human", "bytes_in", "bytes_out"}))
      << first;
}

TEST_F(ServerTest, GzipWhenAcceptedAndPrettyOnRequest) {
  HttpRequest r;
  r.target = "/api/sessions";
  r.headers = {{"Accept-Encoding", "gzip, deflate"}};
  // Gzip is used only when asked for, and unzipped it matches the plain reply byte for byte. The
  // pretty form indents by two spaces.
  auto zipped = Http(port, r);
  auto plain = Get(port, "/api/sessions");
  EXPECT_EQ(zipped.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(plain.Header("Content-Encoding"), "");
  EXPECT_EQ(testsupport::Gunzip(zipped.body), plain.body);
  auto pretty = Get(port, "/api/sessions?pretty");
  EXPECT_EQ(pretty.body.rfind("{\n  \"sessions\": [\n    {\n      \"id\": ", 0), 0u) << pretty.body;
  // The UI's files are compressed too.
  r.target = "/";
  auto page = Http(port, r);
  EXPECT_EQ(page.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(testsupport::Gunzip(page.body).rfind("<!doctype html>", 0), 0u);
}

TEST_F(ServerTest, PackedRepliesCarryTheirGzipBytesAsTheBody) {
  auto plain = Get(port, "/api/sessions");
  HttpRequest r;
  r.target = "/api/sessions";
  r.headers = {{"X-Accept-Packed", "gzip"}};
  // With X-Accept-Packed, the gzip bytes are the body itself. There is no Content-Encoding, the
  // type is application/gzip and the real type moves to X-Packed-Type. Vary names the header so
  // the two forms are told apart.
  auto packed = Http(port, r);
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.Header("Content-Encoding"), "");
  EXPECT_EQ(packed.Header("Content-Type"), "application/gzip");
  EXPECT_EQ(packed.Header("X-Packed-Type"), plain.Header("Content-Type"));
  EXPECT_NE(packed.Header("Vary").find("X-Accept-Packed"), std::string::npos);
  // JSON goes packed as pure ASCII, with escapes for the rest: the same values.
  std::string unpacked = testsupport::Gunzip(packed.body);
  EXPECT_EQ(std::count_if(unpacked.begin(), unpacked.end(), [](char ch) { return (ch & 0x80) != 0; }), 0);
  EXPECT_NE(unpacked.find(R"(caf\u00e9 \u6587\u6863 \ud83d\ude00)"), std::string::npos) << unpacked;
  EXPECT_NE(plain.body.find("caf\u00e9 \u6587\u6863 \U0001F600"), std::string::npos);
  // Errors and the UI's own files are never packed.
  r.target = "/api/sessions/no-such-session";
  // A 404 goes out as plain JSON even with the packed header.
  auto missing = Http(port, r);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Header("Content-Type"), "application/json");
  EXPECT_EQ(missing.body, "{\"error\":\"session not found\"}\n");
  r.target = "/";
  auto page = Http(port, r);
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body.rfind("<!doctype html>", 0), 0u);
}

TEST_F(ServerTest, StaticFilesHonourConditionalAndRangeRequests) {
  auto whole = Get(port, "/index.html");
  std::string etag = whole.Header("ETag");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(whole.Header("Content-Type"), "text/html; charset=utf-8");
  HttpRequest r;
  r.target = "/index.html";
  r.headers = {{"If-None-Match", etag}};
  // A matching ETag gives 304.
  EXPECT_EQ(Http(port, r).status, 304);
  r.headers = {{"Range", "bytes=2-5"}};
  auto part = Http(port, r);
  EXPECT_EQ(part.status, 206);
  // bytes=2-5 is inclusive, so it covers four bytes, and Content-Range carries the full length. A
  // start beyond the file gives 416.
  EXPECT_EQ(part.body, whole.body.substr(2, 4));
  EXPECT_EQ(part.Header("Content-Range"),
            "bytes 2-5/" + std::to_string(whole.body.size()));
  r.headers = {{"Range", "bytes=999999-"}};
  EXPECT_EQ(Http(port, r).status, 416);

  // The UI's own routes always get the whole page: a browser revalidating
  // /dashboard with the page's tag must not be answered with an empty 200.
  for (const char* route : {"/dashboard", "/sessions/abc"}) {
    for (auto hdr : std::vector<std::pair<std::string, std::string>>{{"If-None-Match", etag},
                                                                      {"Range", "bytes=2-5"}}) {
      r.target = route;
      r.headers = {hdr};
      auto page = Http(port, r);
      EXPECT_EQ(page.status, 200) << route << " " << hdr.first;
      EXPECT_EQ(page.body, whole.body) << route << " " << hdr.first;
    }
  }
}

// In the title search, a blank query gives null, PARSER matches s1 regardless of case, and
// limit=abc is accepted rather than refused. The aggregate defaults to commands, and any unknown
// kind falls back to tools.
TEST_F(ServerTest, ListSearchAndAnalyticsEndpoints) {
  struct {
    const char* target;
    const char* want;
  } cases[] = {
      {"/api/search?q=%20%20", "{\"hits\":null}\n"},
      {"/api/search?q=nothing-like-this", "{\"hits\":[]}\n"},
      {"/api/search?q=PARSER&limit=abc",
       "{\"hits\":[{\"id\":\"s1\",\"title\":\"Fix the parser\",\"repo\":\"alpha\",\"branch\":\"main\"}]}\n"},
      {"/api/sessions?repo=nope", "{\"sessions\":[],\"total\":0}\n"},
      {"/api/aggregate", "{\"kind\":\"commands\",\"items\":[{\"name\":\"git status\",\"count\":1}]}\n"},
      {"/api/aggregate?kind=whatever", "{\"kind\":\"tools\",\"items\":[{\"name\":\"Bash\",\"count\":1}]}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(port, c.target).body, c.want) << c.target;
  // s2 has no gitBranch, so it is the only session under "(no branch)".
  auto list = Get(port, "/api/sessions?branch=(no%20branch)");
  EXPECT_NE(list.body.find("\"id\":\"s2\""), std::string::npos) << list.body;
  EXPECT_NE(list.body.find("\"total\":1"), std::string::npos) << list.body;
  // The card form keeps what a card shows, in the full form's order, and
  // is kept apart from the full reply of the same filter.
  auto cards = Get(port, "/api/sessions?branch=(no%20branch)&fields=card");
  EXPECT_EQ(cards.body.find("\"tokens\""), std::string::npos) << cards.body;
  EXPECT_EQ(cards.body.find("\"repoKey\""), std::string::npos) << cards.body;
  EXPECT_EQ(cards.body.find("\"fileSizeBytes\""), std::string::npos) << cards.body;
  for (const char* key : {"\"id\":\"s2\",\"repoName\"", "\"title\"", "\"models\"", "\"messageCount\"",
                          "\"totalTokens\"", "\"totalDurationMs\"", "\"estimatedCostUSD\"",
                          "\"endedAt\"", "\"subagentCount\"", "\"total\":1}"}) {
    EXPECT_NE(cards.body.find(key), std::string::npos) << key << " in " << cards.body;
  }
  // The full form asked for again after the card form is unchanged.
  EXPECT_EQ(Get(port, "/api/sessions?branch=(no%20branch)").body, list.body);
  // HTML-sensitive characters are escaped in every reply.
  EXPECT_NE(Get(port, "/api/sessions?repo=-w-beta").body.find("Write \\u003cdocs\\u003e \\u0026 tests"),
            std::string::npos);
  // The totals are two sessions and 120 tokens: s1's 100 input plus 20 output.
  auto dash = Get(port, "/api/dashboard");
  EXPECT_NE(dash.body.find("\"totals\":{\"sessions\":2,\"tokens\":120,"), std::string::npos)
      << dash.body;
}

TEST_F(ServerTest, RefreshPicksUpNewSessionsAndDashboardFollows) {
  EXPECT_NE(Get(port, "/api/dashboard").body.find("\"sessions\":2,"), std::string::npos);
  tmp.Write("projects/-w-beta/s3.jsonl",
            line("user", R"("timestamp":"2026-12-03T10:00:00Z","message":{"content":"third"})"));
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/refresh";
  // s3 joins beta, so repos stay at 2 while sessions become 3.
  auto refreshed = Http(port, r);
  EXPECT_EQ(refreshed.status, 200);
  EXPECT_NE(refreshed.body.find("\"totalRepos\":2,\"totalSessions\":3,\"skippedFiles\":0"),
            std::string::npos)
      << refreshed.body;
  EXPECT_NE(Get(port, "/api/dashboard").body.find("\"sessions\":3,"), std::string::npos);
}

TEST_F(ServerTest, AFailingHandlerIsRecoveredAndTheNextRequestIsServed) {
  // Makes the scan throw. The chain turns the exception into a 500 and logs it with its message,
  // and the server keeps serving.
  throw_on_scan = true;
  StdoutCapture cap;
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/refresh";
  auto failed = Http(port, r);
  std::string log = cap.Finish();
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "{\"message\":\"Internal Server Error\"}\n");
  EXPECT_NE(log.find("[PANIC RECOVER] scan exploded"), std::string::npos) << log;
  throw_on_scan = false;
  EXPECT_EQ(Get(port, "/api/healthz").status, 200);
}

TEST_F(ServerTest, HealthTelemetryAndAnnotations) {
  auto health = Get(port, "/api/healthz");
  // The pid is this process's own, since the server runs in-process.
  EXPECT_EQ(health.body, "{\"dir\":\"" + projects + "\",\"ok\":true,\"pid\":" +
                             std::to_string(getpid()) + ",\"service\":\"ledgerlight\"}\n");
  HttpRequest t;
  t.method = "POST";
  t.target = "/api/telemetry";
  t.body = "not json";
  // Telemetry answers 204 even for a body that is not JSON.
  EXPECT_EQ(Http(port, t).status, 204);

  HttpRequest a;
  a.method = "PUT";
  // zz is not a scanned session, yet the annotation is stored. The reply adds note and updatedAt
  // after the given fields.
  a.target = "/api/sessions/zz/annotation";
  a.headers = {{"Content-Type", "application/json"}};
  a.body = "{\"starred\":true,\"tags\":[\"b\"]}";
  auto set = Http(port, a);
  EXPECT_EQ(set.status, 200);
  EXPECT_EQ(set.body.rfind("{\"starred\":true,\"tags\":[\"b\"],\"note\":\"\",\"updatedAt\":", 0), 0u)
      << set.body;
  a.body = "{not json";
  EXPECT_EQ(Http(port, a).body, "{\"error\":\"bad request\"}\n");
  // A JSON body sent with a non-JSON Content-Type is refused.
  a.headers = {{"Content-Type", "text/plain"}};
  a.body = "{}";
  EXPECT_EQ(Http(port, a).status, 400);
  a.target = "/api/sessions/aa/annotation";
  a.headers.clear();
  a.body.clear();
  EXPECT_EQ(Http(port, a).status, 200);  // an empty body is an empty patch
  auto all = Get(port, "/api/annotations");
  // The keys are sorted, so aa sits right after the opening brace, at offset 1.
  EXPECT_EQ(all.body.find("\"aa\""), 1u) << all.body;  // keys ascending
  EXPECT_NE(all.body.find("\"zz\":{\"starred\":true"), std::string::npos) << all.body;
}

// Host names compare without regard to case, and any port is ignored. With listen set to
// localhost, loopback names pass but a name that merely starts with localhost does not. A wildcard
// or empty listen address accepts any host.
TEST(HostCheckTest, LoopbackOrTheConfiguredHostOnly) {
  struct {
    const char* host_header;
    const char* listen;
    bool ok;
  } cases[] = {
      {"localhost:8888", "localhost", true},
      {"LOCALHOST", "localhost", true},
      {"127.0.0.1:1", "localhost", true},
      {"[::1]:8888", "localhost", true},
      {"evil.example:8888", "localhost", false},
      {"localhost.evil.example", "localhost", false},
      {"box.lan:8888", "box.lan", true},
      {"other.lan", "box.lan", false},
      {"anything.example", "0.0.0.0", true},
      {"anything.example", "::", true},
      {"anything.example", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(httpapi::Chain::HostAllowed(c.host_header, c.listen), c.ok)
        << c.host_header << " / " << c.listen;
  }
}

TEST_F(ServerTest, ForeignHostIsRefused) {
  HttpRequest r;
  r.target = "/api/sessions";
  // Even an existing route is refused when Host names another machine.
  r.headers = {{"Host", "attacker.example"}};
  auto reply = Http(port, r);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(reply.body, "{\"message\":\"Forbidden\"}\n");
}

class IdleServerTest : public ServerTest {
 protected:
  void Configure(httpapi::Deps& d) override {
    // Setting an idle timeout makes the shutdown route exist. 0.3 s with a 50 ms tick lets the
    // watch fire within the test's waits.
    d.idle_timeout_ns = 300'000'000;  // 0.3 s
    d.idle_tick = std::chrono::milliseconds(50);
  }
};

TEST_F(IdleServerTest, ShutdownRouteFromLoopbackAndIdleWatch) {
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/shutdown";
  auto reply = Http(port, r);
  EXPECT_EQ(reply.body, "{\"ok\":true}\n");
  // Waits up to one second for the shutdown that the route triggers.
  for (int i = 0; i < 100 && shutdowns.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(shutdowns.load(), 1);
  // The idle watch fires on its own once requests stop.
  int before = shutdowns.load();
  // Then waits up to two seconds for one more shutdown, from the idle watch after the last
  // request.
  for (int i = 0; i < 200 && shutdowns.load() == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(shutdowns.load(), before);
}

TEST(ShutdownRouteTest, RefusedFromAnotherHost) {
  testsupport::TempDir tmp;
  auto store = scanner::Store::NewWith(tmp.str(), scanner::ScanAll);
  store->rebuild();
  auto agg = aggregate::Aggregator::New([] { return std::vector<aggregate::SessionRef>{}; });
  auto anns = annotations::JSONStore::New(tmp.str() + "/a.json");
  int fired = 0;
  httpapi::Deps deps;
  deps.store = store.get();
  deps.agg = agg.get();
  deps.anns = anns.get();
  deps.idle_timeout_ns = 60'000'000'000;
  deps.shutdown = [&] { fired++; };
  httpapi::Chain chain(deps);
  for (const char* host : {"10.1.2.3", "::ffff:127.0.0.1", "127.0.0.2"}) {
    httpapi::Context c;
    c.req.method = "POST";
    c.req.target = c.req.raw_path = "/api/shutdown";
    c.req.remote_host = host;
    chain.Handle(c);
    EXPECT_EQ(c.res.status, 403) << host;
    EXPECT_EQ(c.res.body, "{\"message\":\"Forbidden\"}\n");
  }
  EXPECT_EQ(fired, 0);
}

TEST(ListenTest, PortInUseIsAnError) {
  testsupport::TempDir tmp;
  auto store = scanner::Store::NewWith(tmp.str(), scanner::ScanAll);
  store->rebuild();
  auto agg = aggregate::Aggregator::New([] { return std::vector<aggregate::SessionRef>{}; });
  auto anns = annotations::JSONStore::New(tmp.str() + "/a.json");
  httpapi::Deps deps;
  deps.store = store.get();
  deps.agg = agg.get();
  deps.anns = anns.get();
  auto first = httpapi::NewServer(deps);
  // Port 0 takes a free port, and WaitListening must succeed before Port can report it.
  std::thread t([&] { (void)first->ListenAndServe("127.0.0.1:0"); });
  ASSERT_TRUE(first->WaitListening(std::chrono::seconds(5)));
  auto second = httpapi::NewServer(deps);
  // Binding the same port again fails with address already in use, and a port that is not a number
  // fails as well.
  base::Status st = second->ListenAndServe("127.0.0.1:" + std::to_string(first->Port()));
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("address already in use"), std::string::npos)
      << st.error().message();
  EXPECT_FALSE(second->ListenAndServe("127.0.0.1:notaport").has_value());
  // Shutdown lets ListenAndServe return so that the thread can be joined.
  first->Shutdown(std::chrono::seconds(1));
  t.join();
}

}  // namespace
