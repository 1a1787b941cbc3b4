// Requests racing each other on one server: detail slices of a transcript
// that grows while refreshes rescan the folder (and empty the detail cache),
// with annotation writes and list queries alongside. Each thread runs a fixed
// number of requests. The point is the thread sanitizer's view of the detail
// cache, the store snapshots and the annotation store (`make test-tsan`); the
// assertions check that every reply is whole and the final detail is the
// complete transcript.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "httpapi/test_server.h"
#include "support/http_client.h"

namespace {

using testsupport::Get;

std::string turn(int n) {
  const std::string s = std::to_string(n);
  return R"({"type":"user","cwd":"/w/app","timestamp":"2026-12-01T10:00:00Z","message":{"role":"user","content":"Prompt )" +
         s +
         R"("}})"
         "\n" +
         R"({"type":"assistant","timestamp":"2026-12-01T10:00:01Z","requestId":"r)" + s +
         R"(","message":{"model":"claude-sonnet-4","usage":{"input_tokens":10,"output_tokens":5},"content":[{"type":"text","text":"Answer )" +
         s +
         R"("}]}})"
         "\n";
}

std::int64_t turnsOf(const std::string& body) {
  simdjson::dom::parser p;
  simdjson::dom::element doc;
  if (p.parse(body).get(doc) != simdjson::SUCCESS) return -1;
  simdjson::dom::array turns;
  if (doc["turns"].get_array().get(turns) != simdjson::SUCCESS) return -1;
  return static_cast<std::int64_t>(turns.size());
}

TEST(ConcurrencyTest, DetailAndListsStayWholeWhileTheFolderGrowsAndRescans) {
  testsupport::TempDir tmp;
  std::string grow = tmp.Write("projects/-w-app/grow.jsonl", turn(0));
  for (int s = 0; s < 3; ++s) {
    std::string body;
    for (int t = 0; t < 40; ++t) body += turn(t);
    tmp.Write("projects/-w-other/s" + std::to_string(s) + ".jsonl", body);
  }
  testsupport::TestServer srv(tmp);
  srv.Start();
  const std::uint16_t port = srv.port;

  constexpr int kAppends = 60;
  std::atomic<int> bad{0};
  std::atomic<bool> appending{true};
  std::vector<std::thread> threads;
  // The writer of the growing transcript.
  threads.emplace_back([&] {
    for (int t = 1; t <= kAppends; ++t) {
      std::ofstream(grow, std::ios::app | std::ios::binary) << turn(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    appending = false;
  });
  // Readers of the growing session's detail, whole and from its first turn.
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&, r] {
      for (int i = 0; i < 60; ++i) {
        auto reply = Get(port, r == 0 ? "/api/sessions/grow"
                                      : "/api/sessions/grow?fromLine=1&fromByte=0&maxLines=20");
        if (reply.status != 200 || turnsOf(reply.body) < 1) ++bad;
      }
    });
  }
  // Other sessions' details, lists and search.
  threads.emplace_back([&] {
    for (int i = 0; i < 60; ++i) {
      auto d = Get(port, "/api/sessions/s" + std::to_string(i % 3));
      if (d.status != 200 || turnsOf(d.body) != 40) ++bad;
      if (Get(port, "/api/sessions").status != 200) ++bad;
      if (Get(port, "/api/search?q=Prompt").status != 200) ++bad;
    }
  });
  // Rescans (each empties the detail cache) and annotation writes.
  threads.emplace_back([&] {
    for (int i = 0; i < 30; ++i) {
      testsupport::HttpRequest req;
      req.method = "POST";
      req.target = "/api/refresh";
      if (testsupport::Http(port, req).status != 200) ++bad;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 60; ++i) {
      testsupport::HttpRequest req;
      req.method = "PUT";
      req.target = "/api/sessions/s" + std::to_string(i % 3) + "/annotation";
      req.headers = {{"Content-Type", "application/json"}};
      req.body = R"({"note":"n)" + std::to_string(i) + R"(","starred":true})";
      if (testsupport::Http(port, req).status != 200) ++bad;
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(appending);
  EXPECT_EQ(bad.load(), 0);

  // After the race, the detail is the whole transcript.
  auto final_detail = Get(port, "/api/sessions/grow");
  ASSERT_EQ(final_detail.status, 200);
  EXPECT_EQ(turnsOf(final_detail.body), kAppends + 1);
  auto anns = Get(port, "/api/annotations");
  EXPECT_NE(anns.body.find("\"note\":\"n59\""), std::string::npos) << anns.body;
}

}  // namespace
