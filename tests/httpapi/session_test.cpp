// The per-session endpoints against a real server and real transcript files:
// detail (complete and sliced, with the incremental cache), context, agents,
// title, delete, resume and export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include <simdjson.h>

#include "httpapi/internal.h"
#include "httpapi/test_server.h"
#include "support/fake_collector.h"
#include "support/http_client.h"
#include "telemetry/telemetry.h"

namespace {

using testsupport::Get;
using testsupport::Http;
using testsupport::HttpRequest;

// A transcript of `turns` turns: a typed prompt, a tool call with its result,
// and a reply, with one line of assistant text per request.
std::string transcript(int turns, int first = 1, const std::string& cwd = "/w/app") {
  std::string out;
  for (int t = first; t < first + turns; ++t) {
    std::string n = std::to_string(t);
    // The minute is t mod 60, padded to two digits. For example, t=65 gives "10:05:00Z", so
    // timestamps repeat after sixty turns and do not sort by turn number.
    std::string ts = "2026-12-01T10:" + std::string(t % 60 < 10 ? "0" : "") + std::to_string(t % 60) + ":00Z";
    out += R"({"type":"user","cwd":")" + cwd + R"(","timestamp":")" + ts +
           R"(","message":{"role":"user","content":"Prompt number )" + n + R"("}})" "\n";
    out += R"({"type":"assistant","timestamp":")" + ts + R"(","requestId":"req-a)" + n +
           R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":10,"output_tokens":5},"content":[{"type":"tool_use","id":"tool)" +
           n + R"(","name":"Bash","input":{"command":"ls"}}]}})" "\n";
    out += R"({"type":"user","timestamp":")" + ts +
           R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"tool)" + n +
           R"(","content":"file.txt"}]}})" "\n";
    // Because the blank line sits inside a turn, between the tool result and the reply, that turn
    // spans five lines, not four. It also counts in any newline-based line total.
    if (t % 7 == 0) out += "\n";  // a blank line now and then
    out += R"({"type":"assistant","timestamp":")" + ts + R"(","requestId":"req-b)" + n +
           R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":20,"output_tokens":7},"content":[{"type":"text","text":"Done with )" +
           n + R"("}]}})" "\n";
  }
  return out;
}

// Append mode with binary writes adds bytes after the existing ones, with no newline translation.
// The file grows in place, unlike TempDir::Write, and that growth is what the incremental-update
// paths are checked against.
void append(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::app | std::ios::binary);
  f << text;
}

// The JSON text of each element of an array member of a document.
std::vector<std::string> elements(const std::string& doc, const char* key) {
  // Each element is written back out with simdjson::minify. Slice and complete responses are then
  // compared on content rather than on the server's own spacing.
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(doc);
  std::vector<std::string> out;
  for (simdjson::dom::element e : root[key].get_array()) out.push_back(simdjson::minify(e));
  return out;
}

// Returns an integer member as is, and a boolean member as 1 or 0. If the member is neither, the
// call falls through to v, which starts at 0, so a missing key also reads as 0.
std::int64_t number(const std::string& doc, const char* key) {
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(doc);
  std::int64_t v = 0;
  if (root[key].get_int64().get(v)) {
    bool b = false;
    if (!root[key].get_bool().get(b)) return b ? 1 : 0;
  }
  return v;
}

// The page's slice loop over session s1: from line 1, then from the line and
// byte after each slice's last turn, until the server has no more. Checks
// that every slice continues where the last one ended.
struct SliceWalk {
  // All groups and turns from every slice, in the order received. At the end they are compared
  // against the complete detail.
  std::vector<std::string> groups;
  std::vector<std::string> turns;
  std::string first;  // the first slice's reply
  int requests = 0;
  // The fromByte that would follow the last slice. After a full walk it should equal the file
  // size.
  std::int64_t end_byte = 0;
};

// The ASSERTs here return only from this function. Each caller must check HasFatalFailure()
// afterwards before it uses the partial walk.
void walkSlices(int port, int max_lines, SliceWalk* out) {
  std::int64_t from_line = 1, from_byte = 0;
  for (;;) {
    auto r = Get(port, "/api/sessions/s1?fromLine=" + std::to_string(from_line) +
                           "&fromByte=" + std::to_string(from_byte) +
                           "&maxLines=" + std::to_string(max_lines));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(number(r.body, "reset"), 0);
    // The base indexes must equal what has been collected so far, so each slice numbers its groups
    // and turns as a continuation, not from zero.
    ASSERT_EQ(static_cast<std::size_t>(number(r.body, "baseGroupIndex")), out->groups.size());
    ASSERT_EQ(static_cast<std::size_t>(number(r.body, "baseTurnIndex")), out->turns.size());
    if (out->requests == 0) out->first = r.body;
    for (auto& g : elements(r.body, "groups")) out->groups.push_back(g);
    auto slice_turns = elements(r.body, "turns");
    // An empty slice would leave from_line and from_byte unchanged, and the loop would ask for the
    // same position forever.
    ASSERT_FALSE(slice_turns.empty());
    for (auto& t : slice_turns) out->turns.push_back(t);
    ++out->requests;
    simdjson::dom::parser p;
    simdjson::dom::element last = p.parse(slice_turns.back());
    // endLine is the turn's last line, so the next slice starts one line later. endByte is already
    // past the turn's bytes: after the last slice it equals the file size, so it is taken without
    // adding one.
    from_line = last["endLine"].get_int64().value() + 1;
    from_byte = last["endByte"].get_int64().value();
    out->end_byte = from_byte;
    // The same position, told in a header before the body.
    const bool more = number(r.body, "hasMore") != 0;
    EXPECT_EQ(r.Header("X-Next-Slice"),
              more ? "fromLine=" + std::to_string(from_line) + "&fromByte=" + std::to_string(from_byte) : "");
    if (!more) break;
    // Bounds the walk so that a server that keeps reporting hasMore fails the test instead of
    // hanging it.
    ASSERT_LT(out->requests, 1000);
  }
}

// Writes a three-turn transcript for s1 before the server starts, so the first scan lists it.
// Configure runs inside Start's callback, so subclasses change Deps before the server uses them.
class SessionEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = tmp.Write("projects/-w-app/s1.jsonl", transcript(3));
    srv.Start([this](httpapi::Deps& d) { Configure(d); });
  }
  virtual void Configure(httpapi::Deps&) {}

  // tmp is declared before srv, so the directory exists when srv is built, and srv is destroyed
  // before the directory is.
  testsupport::TempDir tmp;
  testsupport::TestServer srv{tmp};
  std::string path;
};

TEST_F(SessionEndpointsTest, CompleteDetailIsCachedAndFollowsTheFile) {
  // The first request parses the whole file. The identical second body and full_parses of 1 show
  // it was answered from the cache.
  auto first = Get(srv.port, "/api/sessions/s1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(elements(first.body, "turns").size(), 3u);
  auto second = Get(srv.port, "/api/sessions/s1");
  EXPECT_EQ(second.body, first.body);
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 1);
  EXPECT_EQ(GetDetailStats(*srv.server).incremental_updates, 0);

  // Appending turns 4 and 5 must be absorbed as one incremental update rather than a second full
  // parse.
  append(path, transcript(2, 4));
  auto grown = Get(srv.port, "/api/sessions/s1");
  EXPECT_EQ(elements(grown.body, "turns").size(), 5u);
  EXPECT_NE(grown.body.find("Prompt number 5"), std::string::npos);
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 1);
  EXPECT_EQ(GetDetailStats(*srv.server).incremental_updates, 1);

  // A shorter file (rewritten) is parsed again from its first line.
  tmp.Write("projects/-w-app/s1.jsonl", transcript(1, 40));
  // The rewrite is a single turn numbered 40, four lines and fewer bytes than before, so the
  // cached position no longer fits and full_parses rises to 2.
  auto replaced = Get(srv.port, "/api/sessions/s1");
  EXPECT_EQ(elements(replaced.body, "turns").size(), 1u);
  EXPECT_NE(replaced.body.find("Prompt number 40"), std::string::npos);
  // (The meta still carries the title of the last scan: summaries change
  // only with a rescan.)
  EXPECT_EQ(replaced.body.find("\"text\":\"Prompt number 1\""), std::string::npos);
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 2);
}

// A hook holds the big session's first full parse open. This shows that one slow parse blocks
// neither another session's request nor causes a duplicate parse of the same session.
TEST(DetailCacheTest, OtherSessionsAnswerWhileALargeOneIsParsed) {
  using namespace std::chrono_literals;
  testsupport::TempDir tmp;
  tmp.Write("projects/-w-app/big.jsonl", transcript(300));
  tmp.Write("projects/-w-app/small.jsonl", transcript(1));
  // The large session's first parse is held at its start until released.
  std::promise<void> reached;
  std::promise<void> release;
  // The hook copies a shared_future so it can wait on the release from a server thread, while the
  // test keeps the promise.
  std::shared_future<void> released = release.get_future().share();
  testsupport::TestServer srv{tmp};
  srv.Start([&](httpapi::Deps& d) {
    d.on_full_parse = [&reached, released](const std::string& id) {
      if (id != "big") return;
      reached.set_value();
      released.wait();
    };
  });
  auto big = std::async(std::launch::async, [&] { return Get(srv.port, "/api/sessions/big"); });
  // Waits up to 20 seconds for the hook to be entered, so the next requests are known to arrive
  // mid-parse.
  bool parsing = reached.get_future().wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(parsing);
  // A second request for the large session waits for that parse; the small
  // session answers meanwhile.
  auto big_again = std::async(std::launch::async, [&] { return Get(srv.port, "/api/sessions/big"); });
  auto small = std::async(std::launch::async, [&] { return Get(srv.port, "/api/sessions/small"); });
  bool small_answered = small.wait_for(20s) == std::future_status::ready;
  // Checked without waiting, after the small session has answered: the second big request is still
  // pending because the parse is still held.
  bool big_again_waited = big_again.wait_for(0s) == std::future_status::timeout;
  // Released before the expectations are evaluated. The std::async futures block in their
  // destructors, so a failed check would otherwise leave the test hung on the held parse.
  release.set_value();
  EXPECT_TRUE(small_answered);
  EXPECT_TRUE(big_again_waited);
  EXPECT_EQ(small.get().status, 200);
  auto first = big.get();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(elements(first.body, "turns").size(), 300u);
  EXPECT_EQ(big_again.get().body, first.body);
  // One parse each: the waiting request found the large session parsed.
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 2);
}

// The test percent-encodes every byte of each listed id that is not alphanumeric and requests its
// detail. For example, "s1" stays "s1" and the byte 0xC3 becomes "%C3". The ids must survive URL
// decoding unchanged.
TEST(SessionListTest, EveryListedSessionAnswersToTheIdTheListGives) {
  testsupport::TempDir tmp;
  tmp.Write("projects/-w-app/s1.jsonl", transcript(1));
  tmp.Write("projects/-w-app/caf\xc3\xa9.jsonl", transcript(1));
  // A name that is not UTF-8 cannot travel as an id: left out, and counted.
  tmp.Write("projects/-w-app/bad-\xff.jsonl", transcript(1));
  testsupport::TestServer srv{tmp};
  srv.Start();

  auto list = Get(srv.port, "/api/sessions");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(number(list.body, "total"), 2) << list.body;
  simdjson::dom::parser parser;
  simdjson::dom::element root = parser.parse(list.body);
  for (simdjson::dom::element s : root["sessions"].get_array()) {
    std::string id = std::string(std::string_view(s["id"]));
    std::string target = "/api/sessions/";
    for (unsigned char ch : id) {
      // Four bytes hold "%XX" and the terminating zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      target += std::isalnum(ch) ? std::string(1, static_cast<char>(ch)) : std::string(buf);
    }
    auto detail = Get(srv.port, target);
    EXPECT_EQ(detail.status, 200) << id << ": " << detail.body;
  }
  HttpRequest refresh;
  refresh.method = "POST";
  refresh.target = "/api/refresh";
  auto r = Http(srv.port, refresh);
  EXPECT_EQ(number(r.body, "skippedFiles"), 1) << r.body;
  EXPECT_EQ(number(r.body, "totalSessions"), 2) << r.body;
}

TEST_F(SessionEndpointsTest, SliceParameters) {
  // An empty fromLine counts as absent: the reply is the complete detail, which starts with meta
  // and has no fileSize.
  auto empty_from = Get(srv.port, "/api/sessions/s1?fromLine=");
  EXPECT_EQ(empty_from.body.rfind("{\"meta\":", 0), 0u);
  EXPECT_EQ(empty_from.body.find("\"fileSize\""), std::string::npos);  // complete detail

  // Unparseable or zero values still give a slice, not an error. The exact substring below fixes
  // the field order and shows it starts at turn and group 0.
  auto bad = Get(srv.port, "/api/sessions/s1?fromLine=abc&maxLines=0");
  ASSERT_EQ(bad.status, 200);
  EXPECT_NE(bad.body.find("\"fileSize\":" + std::to_string(std::filesystem::file_size(path)) +
                          ",\"reset\":false,\"baseTurnIndex\":0,\"baseGroupIndex\":0,"),
            std::string::npos)
      << bad.body.substr(0, 400);
  EXPECT_EQ(elements(bad.body, "turns").size(), 3u);  // 1500 lines hold them all
  EXPECT_EQ(number(bad.body, "hasMore"), 0);

  // A fromLine too large for 64 bits and a negative fromByte still answer 200, with an empty turn
  // list.
  auto huge = Get(srv.port, "/api/sessions/s1?fromLine=99999999999999999999999&fromByte=-5");
  EXPECT_EQ(huge.status, 200);
  EXPECT_EQ(elements(huge.body, "turns").size(), 0u);

  auto missing = Get(srv.port, "/api/sessions/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"session not found\"}\n");
}

TEST_F(SessionEndpointsTest, SliceLoopReproducesTheCompleteDetail) {
  // The file has 3000 turns: 12000 lines plus 428 blank ones. Slices of 1000 lines therefore take
  // far more than three requests.
  tmp.Write("projects/-w-app/s1.jsonl", transcript(3000));
  auto complete = Get(srv.port, "/api/sessions/s1");
  ASSERT_EQ(complete.status, 200);
  std::vector<std::string> want_groups = elements(complete.body, "groups");
  std::size_t want_turns = elements(complete.body, "turns").size();
  ASSERT_EQ(want_turns, 3000u);

  SliceWalk walk;
  walkSlices(srv.port, 1000, &walk);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string>& turns = walk.turns;
  EXPECT_GT(walk.requests, 3);
  EXPECT_EQ(walk.groups, want_groups);
  EXPECT_EQ(turns.size(), want_turns);
  // The walk's final position must land exactly on the file's end, with no bytes skipped or
  // counted twice.
  EXPECT_EQ(walk.end_byte, static_cast<std::int64_t>(std::filesystem::file_size(tmp.str() + "/projects/-w-app/s1.jsonl")));

  // Following the tail: from the second-to-last turn, after lines were appended.
  simdjson::dom::parser p;
  // Turn 2999 starts the tail request, so the reply holds turns 2999, 3000 and the appended 3001,
  // which is three turns, and its baseTurnIndex is the zero-based 2998.
  simdjson::dom::element second_last = p.parse(turns[turns.size() - 2]);
  std::int64_t tail_line = second_last["startLine"].get_int64().value();
  std::int64_t tail_byte = second_last["startByte"].get_int64().value();
  append(tmp.str() + "/projects/-w-app/s1.jsonl", transcript(1, 3001));
  auto tail = Get(srv.port, "/api/sessions/s1?fromLine=" + std::to_string(tail_line) +
                                "&fromByte=" + std::to_string(tail_byte));
  EXPECT_EQ(number(tail.body, "reset"), 0);
  EXPECT_EQ(number(tail.body, "baseTurnIndex"), 2998);
  EXPECT_EQ(elements(tail.body, "turns").size(), 3u);
  EXPECT_NE(tail.body.find("Prompt number 3001"), std::string::npos);
  // Only the append counts as an incremental update; the slice walk added none.
  EXPECT_EQ(GetDetailStats(*srv.server).incremental_updates, 1);

  // A position that names no turn start makes the client start over.
  auto reset = Get(srv.port, "/api/sessions/s1?fromLine=" + std::to_string(tail_line) +
                                 "&fromByte=" + std::to_string(tail_byte + 1));
  EXPECT_EQ(number(reset.body, "reset"), 1);
  EXPECT_EQ(number(reset.body, "baseTurnIndex"), 0);
}

// Slices asked for before anything else read the transcript only as far as
// each slice needs, and walked to the end they give the complete detail.
class LazySliceTest : public SessionEndpointsTest {
 protected:
  // A read pass of 16 KiB (16 << 10 = 16384 bytes) is far smaller than the transcript, so a lazy
  // read shows up in totalLines.
  void Configure(httpapi::Deps& d) override { d.slice_read_step = 16 << 10; }
};

TEST_F(LazySliceTest, SlicesReadOnlyWhatTheyNeed) {
  std::string text = transcript(2000);
  // A line far longer than a read pass, in the middle of the transcript.
  std::string big_result(200 << 10, 'x');
  text += R"({"type":"user","timestamp":"2026-12-01T11:00:00Z","message":{"role":"user","content":"Long one"}})"
          "\n";
  text += R"({"type":"assistant","timestamp":"2026-12-01T11:00:00Z","requestId":"req-long","message":{"model":"claude-sonnet-4","content":[{"type":"text","text":")" +
          big_result + R"("}]}})" "\n";
  text += transcript(2000, 2001);
  tmp.Write("projects/-w-app/s1.jsonl", text);
  // Counting newlines counts every line, blank ones included.
  const auto file_lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));

  SliceWalk walk;
  walkSlices(srv.port, 1500, &walk);
  ASSERT_FALSE(HasFatalFailure());
  // The first slice saw only the start of the file.
  EXPECT_LT(number(walk.first, "totalLines"), file_lines / 2);
  EXPECT_EQ(number(walk.first, "hasMore"), 1);
  EXPECT_EQ(walk.end_byte, static_cast<std::int64_t>(text.size()));
  // The whole walk is one parse, extended slice by slice rather than restarted.
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 1);

  auto complete = Get(srv.port, "/api/sessions/s1");
  ASSERT_EQ(complete.status, 200);
  EXPECT_EQ(walk.groups, elements(complete.body, "groups"));
  EXPECT_EQ(walk.turns.size(), elements(complete.body, "turns").size());
  // 2000 turns, then the long turn, then 2000 more.
  EXPECT_EQ(walk.turns.size(), 4001u);
  EXPECT_EQ(GetDetailStats(*srv.server).full_parses, 1);

  // A complete request on a session that slices have only begun to read
  // reads the rest.
  tmp.Write("projects/-w-app/s1.jsonl", transcript(3000));
  auto first = Get(srv.port, "/api/sessions/s1?fromLine=1&maxLines=10");
  EXPECT_EQ(number(first.body, "hasMore"), 1);
  auto whole = Get(srv.port, "/api/sessions/s1");
  EXPECT_EQ(elements(whole.body, "turns").size(), 3000u);
}

TEST_F(SessionEndpointsTest, TheProbePastTheEndFollowsTheFile) {
  std::string probe = "/api/sessions/s1?fromLine=" + std::to_string(3 * 4 + 1) + "&maxLines=1";
  auto first = Get(srv.port, probe);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(elements(first.body, "groups").size(), 0u);
  // No turns yet, but numbering continues after the three existing turns.
  EXPECT_EQ(number(first.body, "baseTurnIndex"), 3);
  EXPECT_EQ(Get(srv.port, probe).body, first.body);
  // Grown: the same probe sees the new size and the new turn.
  append(path, transcript(1, 4));
  auto grown = Get(srv.port, probe);
  EXPECT_EQ(number(grown.body, "fileSize"), static_cast<std::int64_t>(std::filesystem::file_size(path)));
  EXPECT_EQ(number(grown.body, "totalTurns"), 4);
  EXPECT_EQ(elements(grown.body, "turns").size(), 1u);
  // A new title (a rescan) shows in the meta of the repeated probe.
  auto past = "/api/sessions/s1?fromLine=" + std::to_string(4 * 4 + 2) + "&maxLines=1";
  auto before = Get(srv.port, past);
  HttpRequest put;
  put.method = "PUT";
  put.target = "/api/sessions/s1/title";
  put.headers = {{"Content-Type", "application/json"}};
  put.body = R"({"title":"Renamed"})";
  // The rename must reach the repeated probe, so an earlier answer at that position is not served
  // again with the old meta.
  ASSERT_EQ(Http(srv.port, put).status, 200);
  auto after = Get(srv.port, past);
  EXPECT_EQ(before.body.find("Renamed"), std::string::npos);
  EXPECT_NE(after.body.find("\"title\":\"Renamed\""), std::string::npos) << after.body;
}

class TelemetrySessionTest : public SessionEndpointsTest {
 protected:
  // Telemetry is turned on and aimed at the fake collector. The server holds only a raw pointer,
  // so the fixture member owns the forwarder.
  void Configure(httpapi::Deps& d) override {
    telemetry::Config cfg;
    cfg.enabled = true;
    cfg.host = collector.url();
    forwarder = telemetry::Forwarder::New(cfg);
    d.telemetry = forwarder.get();
  }
  testsupport::FakeCollector collector{testsupport::FakeCollector::Mode::kAnswer};
  std::unique_ptr<telemetry::Forwarder> forwarder;
};

TEST_F(TelemetrySessionTest, DeletedTranscriptIsAServerErrorAndOneParseFailureEvent) {
  // The session stays listed from the first scan, but its file is gone, so opening it fails.
  std::filesystem::remove(path);
  auto r = Get(srv.port, "/api/sessions/s1");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("{\"error\":\"open "), std::string::npos) << r.body;
  // Exactly one event must arrive for the failed request, tagged with the full-detail stage.
  auto events = collector.WaitFor(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].body.find("\"name\":\"session.parse_failed\",\"data\":{\"stage\":\"detail-full\"}"),
            std::string::npos)
      << events[0].body;
  EXPECT_NE(events[0].body.find("\"url\":\"/host\""), std::string::npos);
}

TEST_F(SessionEndpointsTest, TitleChanges) {
  HttpRequest r;
  r.method = "PUT";
  r.target = "/api/sessions/s1/title";
  r.headers = {{"Content-Type", "application/json"}};
  // Each rejected body is paired with its exact status and error text, trailing newline included.
  struct {
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {R"({"title":"   "})", 400, "{\"error\":\"empty title\"}\n"},
      {"{\"title\":\"" + std::string(201, 'x') + "\"}", 400, "{\"error\":\"title too long\"}\n"},
      {"not json", 400, "{\"error\":\"bad request\"}\n"},
      {R"({"title":5})", 400, "{\"error\":\"bad request\"}\n"},
  };
  for (const auto& c : cases) {
    r.body = c.body;
    auto reply = Http(srv.port, r);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_EQ(reply.body, c.reply) << c.body;
  }
  r.body = R"({"title":"  Renamed <ok>  "})";
  auto ok = Http(srv.port, r);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.body.find("\"title\":\"Renamed \\u003cok\\u003e\""), std::string::npos) << ok.body;
  EXPECT_NE(Get(srv.port, "/api/sessions").body.find("\"title\":\"Renamed \\u003cok\\u003e\""),
            std::string::npos);
  // The rename is stored by appending a custom-title record to the transcript itself.
  EXPECT_NE(testsupport::ReadFile(path).find(
                "{\"type\":\"custom-title\",\"customTitle\":\"Renamed \\u003cok\\u003e\",\"sessionId\":\"s1\"}\n"),
            std::string::npos);
  r.target = "/api/sessions/nope/title";
  EXPECT_EQ(Http(srv.port, r).status, 404);
}

TEST_F(SessionEndpointsTest, DeleteMovesToTheTrash) {
  HttpRequest del;
  del.method = "DELETE";
  del.target = "/api/sessions/s1";
  auto r = Http(srv.port, del);
  // The trash lives under the data directory and keeps the transcript's file name.
  std::string dest = tmp.str() + "/data/trash/s1.jsonl";
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"movedTo\":\"" + dest + "\"}\n");
  EXPECT_TRUE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Get(srv.port, "/api/sessions").body, "{\"sessions\":[],\"total\":0}\n");
  // The session is gone from the list, so a second delete finds nothing.
  EXPECT_EQ(Http(srv.port, del).status, 404);

  // Later sessions of the same id go beside the trashed file, each under a
  // name of its own; nothing in the trash is replaced.
  HttpRequest refresh;
  refresh.method = "POST";
  refresh.target = "/api/refresh";
  for (int round : {1, 2}) {
    // Each round writes a new s1 with its own prompt number (77, then 78). The refresh makes the
    // server list it before it is deleted.
    tmp.Write("projects/-w-app/s1.jsonl", transcript(1, 76 + round));
    Http(srv.port, refresh);
    auto again = Http(srv.port, del);
    // The second and third files for s1 are named s1.1.jsonl and s1.2.jsonl, next to the first.
    const std::string beside = tmp.str() + "/data/trash/s1." + std::to_string(round) + ".jsonl";
    EXPECT_EQ(again.status, 200) << round;
    EXPECT_EQ(again.body, "{\"movedTo\":\"" + beside + "\"}\n") << round;
    EXPECT_NE(testsupport::ReadFile(beside).find("Prompt number " + std::to_string(76 + round)),
              std::string::npos)
        << round;
  }
  // The first trashed file still holds the original three turns.
  EXPECT_EQ(testsupport::ReadFile(dest), transcript(3));
}

TEST_F(SessionEndpointsTest, ExportAsMarkdownOrJSON) {
  struct {
    const char* query;
    const char* type;
    const char* disposition;
    const char* start;
  } cases[] = {
      {"?format=json", "application/json", "attachment; filename=\"s1.json\"", "{\n  \"meta\": {"},
      {"?format=JSON", "text/markdown; charset=utf-8", "attachment; filename=\"s1.md\"", "# Prompt number 1\n\n- Repo: `app`"},
      {"?format=md", "text/markdown; charset=utf-8", "attachment; filename=\"s1.md\"", "# Prompt number 1"},
      {"", "text/markdown; charset=utf-8", "attachment; filename=\"s1.md\"", "# Prompt number 1"},
  };
  for (const auto& c : cases) {
    auto r = Get(srv.port, std::string("/api/sessions/s1/export") + c.query);
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.query;
    EXPECT_EQ(r.Header("Content-Disposition"), c.disposition) << c.query;
    EXPECT_EQ(r.body.rfind(c.start, 0), 0u) << c.query << "\n" << r.body.substr(0, 200);
  }
  EXPECT_EQ(Get(srv.port, "/api/sessions/nope/export").status, 404);
}

TEST_F(SessionEndpointsTest, ResumeContextAndAgents) {
  auto resume = Get(srv.port, "/api/sessions/s1/resume");
  // exists is false because /w/app is not present on disk. The cwd comes from the transcript's
  // first user line.
  EXPECT_EQ(resume.body, "{\"cwd\":\"/w/app\",\"exists\":false,\"id\":\"s1\"}\n");
  // Mkdir creates a real directory, so s2's cwd exists. s3's only line carries no cwd, so it
  // reports an empty one.
  std::string real = tmp.Mkdir("work");
  tmp.Write("projects/-w-here/s2.jsonl", transcript(1, 1, real));
  tmp.Write("projects/-w-none/s3.jsonl", R"({"type":"user","message":{"content":"x"}})" "\n");
  HttpRequest refresh;
  refresh.method = "POST";
  refresh.target = "/api/refresh";
  // The refresh makes the server list s2 and s3, which were written after startup.
  Http(srv.port, refresh);
  EXPECT_EQ(Get(srv.port, "/api/sessions/s2/resume").body,
            "{\"cwd\":\"" + real + "\",\"exists\":true,\"id\":\"s2\"}\n");
  EXPECT_EQ(Get(srv.port, "/api/sessions/s3/resume").body,
            "{\"cwd\":\"\",\"exists\":false,\"id\":\"s3\"}\n");

  auto ctx = Get(srv.port, "/api/sessions/s1/context");
  EXPECT_EQ(ctx.status, 200);
  // The context reply for this transcript reports a window size of 200000.
  EXPECT_NE(ctx.body.find("\"windowSize\":200000"), std::string::npos) << ctx.body;
  EXPECT_EQ(Get(srv.port, "/api/sessions/nope/context").body, "{\"error\":\"not found\"}\n");

  // An unknown name, an encoded "../" path and a dotted name all get the same 404 body.
  for (const char* agent : {"missing", "..%2F..%2Fetc", "a.b"}) {
    auto r = Get(srv.port, std::string("/api/sessions/s1/agents/") + agent);
    EXPECT_EQ(r.status, 404) << agent;
    EXPECT_EQ(r.body, "{\"error\":\"agent not found\"}\n") << agent;
  }
  // An agent's transcript is found under the session's own directory, as
  // subagents/agent-<name>.jsonl, so "abc" reads agent-abc.jsonl.
  tmp.Write("projects/-w-app/s1/subagents/agent-abc.jsonl", transcript(1, 500));
  auto agent = Get(srv.port, "/api/sessions/s1/agents/abc");
  EXPECT_EQ(agent.status, 200);
  EXPECT_NE(agent.body.find("Prompt number 500"), std::string::npos);
}

}  // namespace
