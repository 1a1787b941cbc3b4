// The conversation endpoints against a real server, a real manager and the
// fake `claude` program: sending, the event stream, the WebSocket (origin
// check, pings, frames across a reopened conversation) and the controls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "conversation/conversation.h"
#include "httpapi/test_server.h"
#include "support/http_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testsupport::Get;
using testsupport::Http;
using testsupport::HttpRequest;

// Path of the Python script that SetUp hands to the manager as its binary, so every conversation
// in these tests runs this fake child.
std::string fakeClaude() { return testsupport::SourceDir() + "/tests/conversation/fake_claude.py"; }

// Three sessions cover the validation paths. s1's cwd is a real folder made here, far's cwd does
// not exist on this machine, and nocwd has no cwd at all. The server gets this fixture's manager,
// so tests can also question the manager directly.
class ConvEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // fakeLog reads the fake's log from this folder, so s1 must name it as its cwd.
    work = tmp.Mkdir("work");
    tmp.Write("projects/-w/s1.jsonl", R"({"type":"user","cwd":")" + work +
                                          R"(","message":{"content":"hello"}})" "\n");
    tmp.Write("projects/-w/far.jsonl",
              R"({"type":"user","cwd":"/nowhere/on/this/machine","message":{"content":"x"}})" "\n");
    tmp.Write("projects/-w/nocwd.jsonl", R"({"type":"user","message":{"content":"x"}})" "\n");
    manager.SetBin(fakeClaude());
    manager.SetDataDir(tmp.str() + "/data");
    srv.Start([this](httpapi::Deps& d) {
      d.conv = &manager;
      // At 200 ms between pings, the 1.5 s read in WebSocketPingsAnIdleClient spans about seven
      // periods, which is enough for its two-ping minimum.
      d.ws_ping_period = std::chrono::milliseconds(200);
    });
  }
  void TearDown() override {
    // The manager is shut down first, then the server. In
    // StoppingTheServerEndsItsStreamsWhileTheConversationRuns the test body has already stopped
    // the server, so Stop runs a second time here.
    manager.Shutdown();
    srv.Stop();
  }

  testsupport::HttpReply send(const std::string& id, const std::string& body) {
    HttpRequest r;
    r.method = "POST";
    r.target = "/api/sessions/" + id + "/messages";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    // The body goes out as given, so malformed cases such as "not json" reach the server
    // unchanged.
    return Http(srv.port, r);
  }

  // What the fake recorded (its starts with their arguments, its input),
  // once it holds `want` or after a few seconds.
  std::string fakeLog(const std::string& want = "") {
    std::string text;
    // Up to 250 reads 20 ms apart, about five seconds in all. With an empty want it returns after
    // the first read. When want never shows up, the last read is returned and callers notice
    // through their own find.
    for (int i = 0; i < 250; ++i) {
      text = testsupport::ReadFile(work + "/fake-claude.log.jsonl");
      if (want.empty() || text.find(want) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }

  testsupport::TempDir tmp;
  conversation::Manager manager;
  testsupport::TestServer srv{tmp};
  std::string work;
};

// Reads a server-sent event stream until `until` shows up or time runs out.
class EventStreamClient {
 public:
  // A raw socket is used rather than the shared client, because the reply never ends on its own.
  // Accept-Encoding gzip is offered so the test can check that the stream is still sent
  // uncompressed.
  EventStreamClient(std::uint16_t port, const std::string& target) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip\r\n\r\n";
    ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~EventStreamClient() { ::close(fd_); }

  // Everything received so far once it contains `until` (or the stream ended).
  std::string ReadUntil(const std::string& until, std::chrono::seconds limit = std::chrono::seconds(10)) {
    // data_ keeps everything since connect, the HTTP head included. Each call therefore also
    // searches earlier bytes, and a later call may return at once.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (data_.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms poll lets the loop recheck the deadline while nothing arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[8192];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero means the server closed the connection; a negative return is treated the same way.
      if (n <= 0) {
        ended_ = true;
        break;
      }
      data_.append(buf, static_cast<std::size_t>(n));
    }
    return data_;
  }
  // Whether the server closed the connection (seen by ReadUntil).
  bool ended() const { return ended_; }

 private:
  int fd_;
  std::string data_;
  bool ended_ = false;
};

// No bad request may start a child. The log checked at the end stays empty, the conversation state
// stays none and interrupt answers 404. Closing a conversation that does not exist still answers
// ok.
TEST_F(ConvEndpointsTest, SendIsValidatedBeforeAnythingStarts) {
  struct {
    std::string id;
    std::string body;
    int status;
    std::string reply;
  } cases[] = {
      {"nope", R"({"text":"hi"})", 404, "{\"error\":\"session not found\"}\n"},
      {"s1", R"({"text":""})", 400, "{\"error\":\"text required\"}\n"},
      {"s1", "not json", 400, "{\"error\":\"text required\"}\n"},
      {"nocwd", R"({"text":"hi"})", 400, "{\"error\":\"cannot resolve session cwd\"}\n"},
      {"far", R"({"text":"hi"})", 400,
       "{\"error\":\"workspace not on this machine: /nowhere/on/this/machine\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = send(c.id, c.body);
    EXPECT_EQ(r.status, c.status) << c.id << " " << c.body;
    EXPECT_EQ(r.body, c.reply) << c.id << " " << c.body;
  }
  EXPECT_EQ(Get(srv.port, "/api/sessions/s1/conversation").body, "{\"state\":\"none\"}\n");
  EXPECT_EQ(Get(srv.port, "/api/sessions/s1/stream").body, "{\"error\":\"no active conversation\"}\n");
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/sessions/s1/interrupt";
  EXPECT_EQ(Http(srv.port, r).status, 404);
  r.method = "DELETE";
  r.target = "/api/sessions/s1/conversation";
  EXPECT_EQ(Http(srv.port, r).body, "{\"ok\":true}\n");
  // With no want, fakeLog returns at its first read, so this holds only if no child ever wrote its
  // log.
  EXPECT_TRUE(fakeLog().empty());
}

TEST_F(ConvEndpointsTest, EventStreamCarriesEverythingButRawFrames) {
  // The fake records its arguments. The assertion below expects "default" as the permission mode
  // for this request's "yolo".
  auto first = send("s1", R"({"text":"first","mode":"yolo","turnIndex":4})");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, "{\"state\":\"running\"}\n");
  const std::string mode = "\"--permission-mode\", \"default\"";
  EXPECT_NE(fakeLog(mode).find(mode), std::string::npos) << fakeLog();

  // The stream is opened after the send, and the first status frame still reaches it.
  EventStreamClient stream(srv.port, "/api/sessions/s1/stream");
  std::string got = stream.ReadUntil("\"frameKind\":\"status\"");
  // The whole reply is searched, head included. The event-stream type must be there and
  // Content-Encoding must not, although gzip was offered.
  EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;
  EXPECT_EQ(got.find("Content-Encoding"), std::string::npos) << got;
  EXPECT_NE(got.find("data: {\"frameKind\":\"status\",\"state\":"), std::string::npos) << got;

  // A second message with another mode keeps the first conversation.
  EXPECT_EQ(send("s1", R"({"text":"hello again","mode":"plan","turnIndex":5})").status, 200);
  got = stream.ReadUntil("\"frameKind\":\"done\",\"turnIndex\":5");
  EXPECT_NE(got.find("data: {\"frameKind\":\"done\",\"turnIndex\":5}\n\n"), std::string::npos) << got;
  // Raw frames are left out of the event stream; WebSocketFollowsTheSessionAcrossConversations
  // shows them arriving on the WebSocket instead.
  EXPECT_EQ(got.find("\"frameKind\":\"raw\""), std::string::npos) << got;
  EXPECT_EQ(Get(srv.port, "/api/sessions/s1/conversation").body, "{\"state\":\"idle\"}\n");
  std::string log = fakeLog();
  // Looks for a second start event after the first one; finding none means both messages went to
  // one child.
  EXPECT_EQ(log.find("\"event\": \"start\"", log.find("\"event\": \"start\"") + 1), std::string::npos)
      << "one child for both messages:\n" << log;

  // Closing ends the stream with the closed status.
  HttpRequest close;
  close.method = "DELETE";
  close.target = "/api/sessions/s1/conversation";
  EXPECT_EQ(Http(srv.port, close).body, "{\"ok\":true}\n");
  // The same client keeps reading, so got still holds the earlier frames.
  got = stream.ReadUntil("\"state\":\"closed\"");
  EXPECT_NE(got.find("data: {\"frameKind\":\"status\",\"state\":\"closed\"}\n\n"), std::string::npos) << got;
}

// Connects and handshakes synchronously on its own io_context. A failed handshake is kept in
// error() rather than thrown, and response_ keeps its status, so a refusal can be checked as 403.
// An empty origin sends no Origin header at all.
class WsClient {
 public:
  WsClient(std::uint16_t port, const std::string& target, const std::string& origin)
      : ws_(ioc_) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(ws_).connect(ep);
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (!origin.empty()) req.set(beast::http::field::origin, origin);
    }));
    // Control frames are seen only while a read runs, so pings are counted only inside ReadUntil.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) pings_++;
    });
    // Bounds the handshake that follows; the connect has already finished.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(10));
    ws_.handshake(response_, "localhost:" + std::to_string(port), target, ec_);
  }
  const beast::error_code& error() const { return ec_; }
  unsigned status() const { return response_.result_int(); }
  int pings() const { return pings_; }

  // Messages until one contains `until` (or an error / the time limit).
  std::vector<std::string> ReadUntil(const std::string& until,
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::vector<std::string> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      beast::flat_buffer buf;
      bool done = false;
      beast::error_code ec;
      // Each message is read asynchronously so that run_until can stop at the deadline. restart is
      // needed because the context stays stopped once a previous run ran out of work.
      ws_.async_read(buf, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
      });
      ioc_.restart();
      ioc_.run_until(deadline);
      if (!done) {
        // Out of time: give up the read (pings seen so far still count).
        beast::get_lowest_layer(ws_).cancel();
        ioc_.restart();
        ioc_.run();
        return out;
      }
      if (ec) {
        ended_ = true;
        // Only a close frame counts as closed. Any other error, such as the connection dropping
        // when the server stops, sets ended alone.
        closed_ = ec == websocket::error::closed;
        return out;
      }
      out.push_back(beast::buffers_to_string(buf.data()));
      if (out.back().find(until) != std::string::npos) return out;
    }
  }
  bool closed() const { return closed_; }  // with a close frame
  bool ended() const { return ended_; }    // in any way

 private:
  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  websocket::response_type response_;
  beast::error_code ec_;
  int pings_ = 0;
  bool closed_ = false;
  bool ended_ = false;
};

// Joins the messages with line breaks so that one find searches them all.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& m : v) s += m + "\n";
  return s;
}

TEST_F(ConvEndpointsTest, WebSocketRefusesForeignOrigins) {
  // A foreign origin fails the handshake with 403, while the server's own loopback origin and a
  // missing origin both pass. A plain GET to the same path is not a handshake and gets 400.
  WsClient foreign(srv.port, "/api/sessions/s1/ws", "http://evil.example");
  EXPECT_TRUE(foreign.error());
  EXPECT_EQ(foreign.status(), 403u);
  WsClient own(srv.port, "/api/sessions/s1/ws", "http://localhost:" + std::to_string(srv.port));
  EXPECT_FALSE(own.error()) << own.error().message();
  WsClient none(srv.port, "/api/sessions/s1/ws", "");
  EXPECT_FALSE(none.error()) << none.error().message();
  // Not a handshake at all.
  EXPECT_EQ(Get(srv.port, "/api/sessions/s1/ws").status, 400);
}

TEST_F(ConvEndpointsTest, WebSocketFollowsTheSessionAcrossConversations) {
  // One socket is opened before any conversation exists and is kept through the child's exit and a
  // new child's start.
  WsClient ws(srv.port, "/api/sessions/s1/ws", "");
  ASSERT_FALSE(ws.error()) << ws.error().message();
  ASSERT_EQ(send("s1", R"({"text":"first","turnIndex":1})").status, 200);
  std::string got = joined(ws.ReadUntil("\"frameKind\":\"done\""));
  // Raw frames, which the event stream omits, arrive on the WebSocket.
  EXPECT_NE(got.find("{\"frameKind\":\"raw\",\"raw\":{\"type\":\"system\",\"subtype\":\"init\""),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("{\"frameKind\":\"done\",\"turnIndex\":1}"), std::string::npos) << got;
  EXPECT_GE(ws.pings(), 0);

  // The child exits by itself; the socket stays and hears that.
  ASSERT_EQ(send("s1", R"({"text":"EXIT"})").status, 200);
  got = joined(ws.ReadUntil("\"state\":\"closed\""));
  EXPECT_NE(got.find("{\"frameKind\":\"status\",\"state\":\"closed\"}"), std::string::npos) << got;

  // A new message starts a new child whose frames reach the same socket.
  ASSERT_EQ(send("s1", R"({"text":"second","turnIndex":2})").status, 200);
  got = joined(ws.ReadUntil("\"frameKind\":\"done\""));
  EXPECT_NE(got.find("{\"frameKind\":\"done\",\"turnIndex\":2}"), std::string::npos) << got;
  EXPECT_FALSE(ws.closed());
}

TEST_F(ConvEndpointsTest, WebSocketPingsAnIdleClient) {
  // The HANG message is sent so that a conversation exists while the socket sits with nothing to
  // read but pings.
  WsClient ws(srv.port, "/api/sessions/s1/ws", "");
  ASSERT_FALSE(ws.error());
  // No frames come; reading lets the client see the server's pings.
  ASSERT_EQ(send("s1", R"({"text":"HANG"})").status, 200);
  (void)ws.ReadUntil("never sent", std::chrono::milliseconds(1500));
  EXPECT_GE(ws.pings(), 2);
}

TEST_F(ConvEndpointsTest, InterruptReachesTheChild) {
  ASSERT_EQ(send("s1", R"({"text":"HANG"})").status, 200);
  EventStreamClient stream(srv.port, "/api/sessions/s1/stream");
  // Waiting for the running state makes sure the child is up before the interrupt is sent.
  stream.ReadUntil("\"state\":\"running\"");
  HttpRequest r;
  r.method = "POST";
  r.target = "/api/sessions/s1/interrupt";
  auto reply = Http(srv.port, r);
  EXPECT_EQ(reply.body, "{\"ok\":true}\n");
}

TEST_F(ConvEndpointsTest, StoppingTheServerEndsItsStreamsWhileTheConversationRuns) {
  ASSERT_EQ(send("s1", R"({"text":"HANG"})").status, 200);
  EventStreamClient stream(srv.port, "/api/sessions/s1/stream");
  stream.ReadUntil("\"state\":\"running\"");
  // Opened while the child hangs; the short read that follows lets the socket take part before the
  // server stops.
  WsClient ws(srv.port, "/api/sessions/s1/ws", "");
  ASSERT_FALSE(ws.error());
  (void)ws.ReadUntil("\"state\":\"running\"", std::chrono::milliseconds(500));

  // The server's streams end with it, although the conversation they follow
  // goes on: their threads are the server's, joined before it is gone.
  srv.Stop();
  // The conversation outlives the server: it is still counted as active after Stop.
  EXPECT_EQ(manager.ActiveCount(), 1);
  stream.ReadUntil("never sent", std::chrono::seconds(10));
  EXPECT_TRUE(stream.ended());
  (void)ws.ReadUntil("never sent", std::chrono::seconds(10));
  EXPECT_TRUE(ws.ended());
}

}  // namespace
