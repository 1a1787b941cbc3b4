// What a client can do to a connection: stall at any step of a request, or
// send a body larger than any endpoint takes. The server closes stalled
// connections on its deadlines, keeps answering others meanwhile, and refuses
// an oversized body without reading it.
#include "httpapi/httpapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "httpapi/test_server.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RawConn;

const std::string kSession =
    R"({"type":"user","cwd":"/w/a","timestamp":"2026-12-01T10:00:00Z","message":{"content":"hi"}})"
    "\n";

std::string head(const std::string& method, const std::string& target,
                 const std::string& extra = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extra;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds head_timeout, std::chrono::milliseconds body_timeout,
             std::chrono::milliseconds keep_alive_timeout) {
    tmp.Write("projects/-w-a/s1.jsonl", kSession);
    srv.Start([&](httpapi::Deps& d) {
      d.head_timeout = head_timeout;
      d.body_timeout = body_timeout;
      d.keep_alive_timeout = keep_alive_timeout;
    });
    port = srv.port;
  }

  testsupport::TempDir tmp;
  testsupport::TestServer srv{tmp};
  std::uint16_t port = 0;
};

TEST(ConnectionDefaults, DeadlinesAreTenThirtyAndThirtySeconds) {
  httpapi::Deps d;
  EXPECT_EQ(d.head_timeout, 10s);
  EXPECT_EQ(d.body_timeout, 30s);
  EXPECT_EQ(d.keep_alive_timeout, 30s);
  EXPECT_EQ(httpapi::kMaxRequestBody, 1u << 20);
}

TEST_F(ConnectionTest, StalledConnectionsAreClosedByTheServer) {
  Start(300ms, 300ms, 300ms);
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string sent;
    bool answered_first;  // a complete request, then silence
  } cases[] = {
      {"nothing sent", "", false},
      {"head never completes", head("GET", "/api/healthz"), false},
      {"body stops short of its length",
       head("PUT", "/api/sessions/s1/annotation", json + "Content-Length: 100\r\n\r\n{\"sta"),
       false},
      {"chunked body stops between chunks",
       head("PUT", "/api/sessions/s1/annotation",
            json + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"sta\r\n"),
       false},
      {"kept alive after a reply", head("GET", "/api/healthz", "\r\n"), true},
  };
  for (const Case& c : cases) {
    RawConn conn(port);
    ASSERT_TRUE(conn.connected()) << c.name;
    ASSERT_TRUE(conn.Send(c.sent)) << c.name;
    if (c.answered_first) {
      EXPECT_EQ(conn.ReadReply().status, 200) << c.name;
    }
    auto closed = conn.WaitClosed(20s);
    ASSERT_TRUE(closed.has_value()) << c.name << ": still open";
    EXPECT_EQ(*closed, "") << c.name << ": no reply to an incomplete request";
  }
}

TEST_F(ConnectionTest, TheHeadDeadlineCountsFromTheStartNotPerByte) {
  Start(500ms, 20s, 20s);
  RawConn conn(port);
  const std::string req = head("GET", "/api/healthz", "X-Padding: " + std::string(40, 'x') + "\r\n\r\n");
  // One byte every 50 ms: each read makes progress, the whole head takes
  // about three seconds.
  for (char ch : req) {
    if (!conn.Send(std::string_view(&ch, 1))) break;
    std::this_thread::sleep_for(50ms);
  }
  auto closed = conn.WaitClosed(20s);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(*closed, "");
}

TEST_F(ConnectionTest, ABodyThatKeepsMovingIsReadToItsEnd) {
  Start(20s, 1s, 20s);
  RawConn conn(port);
  const std::string body = R"({"note":")" + std::string(30, 'n') + R"("})";
  ASSERT_TRUE(conn.Send(head("PUT", "/api/sessions/s1/annotation",
                             "Content-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n")));
  // Two bytes every 150 ms: the body takes about three seconds in all, far
  // past the body deadline, but never stops for as long as it.
  for (std::size_t i = 0; i < body.size(); i += 2) {
    ASSERT_TRUE(conn.Send(std::string_view(body).substr(i, 2)));
    std::this_thread::sleep_for(150ms);
  }
  auto reply = conn.ReadReply();
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find(std::string(30, 'n')), std::string::npos) << reply.body;
}

TEST_F(ConnectionTest, HundredsOfStalledClientsDoNotHoldUpOthers) {
  Start(5s, 5s, 5s);
  constexpr int kEach = 100;
  std::vector<std::unique_ptr<RawConn>> stalled;
  for (int i = 0; i < kEach; ++i) {
    auto a = std::make_unique<RawConn>(port);
    ASSERT_TRUE(a->Send(head("GET", "/api/sessions")));
    stalled.push_back(std::move(a));
    auto b = std::make_unique<RawConn>(port);
    ASSERT_TRUE(b->Send(head("PUT", "/api/sessions/s1/annotation",
                             "Content-Type: application/json\r\nContent-Length: 50\r\n\r\n{")));
    stalled.push_back(std::move(b));
    auto c = std::make_unique<RawConn>(port);
    ASSERT_TRUE(c->Send(head("GET", "/api/healthz", "\r\n")));
    ASSERT_EQ(c->ReadReply().status, 200);
    stalled.push_back(std::move(c));
  }
  // Answered well before any of the stalled connections reaches its deadline.
  RawConn other(port);
  ASSERT_TRUE(other.Send(head("GET", "/api/sessions", "\r\n")));
  auto reply = other.ReadReply(4s);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\"s1\""), std::string::npos) << reply.body;
  // And every stalled connection is closed by the server in the end.
  int open = 0;
  for (auto& c : stalled) open += c->WaitClosed(30s).has_value() ? 0 : 1;
  EXPECT_EQ(open, 0);
}

TEST_F(ConnectionTest, ADeclaredBodyOverTheLimitIsRefusedBeforeItIsSent) {
  Start(10s, 10s, 10s);
  const char* targets[][2] = {
      {"PUT", "/api/sessions/s1/annotation"}, {"PUT", "/api/sessions/s1/title"},
      {"POST", "/api/sessions/s1/messages"},  {"POST", "/api/telemetry"},
      {"POST", "/api/refresh"},               {"GET", "/api/sessions"},
  };
  for (auto [method, target] : targets) {
    RawConn conn(port);
    ASSERT_TRUE(conn.Send(head(method, target,
                               "Content-Type: application/json\r\nContent-Length: " +
                                   std::to_string(httpapi::kMaxRequestBody + 1) + "\r\n\r\n")));
    auto reply = conn.ReadReply();
    EXPECT_EQ(reply.status, 413) << target;
    EXPECT_EQ(reply.Header("Content-Type"), "application/json") << target;
    EXPECT_EQ(reply.body, "{\"message\":\"Request Entity Too Large\"}\n") << target;
    EXPECT_TRUE(conn.WaitClosed(10s).has_value()) << target;
  }
}

TEST_F(ConnectionTest, ABodyOfExactlyTheLimitIsRead) {
  Start(10s, 10s, 10s);
  for (std::size_t size : {httpapi::kMaxRequestBody, httpapi::kMaxRequestBody + 1}) {
    RawConn conn(port);
    std::string body = R"({"type":"event","x":")";
    body += std::string(size - body.size() - 2, 'x');
    body += "\"}";
    ASSERT_EQ(body.size(), size);
    conn.Send(head("POST", "/api/telemetry",
                   "Content-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n") +
              body);
    EXPECT_EQ(conn.ReadReply().status, size == httpapi::kMaxRequestBody ? 204 : 413) << size;
  }
}

TEST_F(ConnectionTest, AChunkedBodyOverTheLimitIsRefusedAndNoLongerRead) {
  Start(10s, 10s, 10s);
  RawConn conn(port);
  ASSERT_TRUE(conn.Send(head("PUT", "/api/sessions/s1/annotation",
                             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")));
  // Far more than the limit, in 64 KiB chunks, for as long as the server
  // takes them.
  constexpr std::size_t kOffered = 256u << 20;
  std::size_t sent = 0;
  std::thread sender([&] {
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    while (sent < kOffered && conn.Send(chunk)) sent += 0x10000;
  });
  auto reply = conn.ReadReply(20s);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, "{\"message\":\"Request Entity Too Large\"}\n");
  sender.join();
  // The server stopped reading: what was sent is the limit, a brief drain
  // after the refusal and the socket buffers, not the whole offer.
  EXPECT_LT(sent, kOffered / 8) << sent;
}

}  // namespace
