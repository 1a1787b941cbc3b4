// The message search endpoint over a real scan cache: the reply's shape,
// the limit's range, blank and hostile queries, and the answer without a
// cache.
#include <gtest/gtest.h>

#include "httpapi/httpapi.h"
#include "httpapi/test_server.h"
#include "scancache/internal.h"
#include "scancache/scancache.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Get;

// One session holds a user turn and an assistant turn that both mention kiwi; the user text has
// angle brackets and the answer has an ampersand. The cache lives under data. It is scanned once
// and indexed through RunIndexer before any test runs, so hits exist from the start.
class ContentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp.Write("projects/-w-alpha/s1.jsonl",
              R"({"type":"user","cwd":"/w/alpha","gitBranch":"main","timestamp":"2026-12-01T10:00:00Z","message":{"content":"Why is the <kiwi> build slow?"}})"
              "\n"
              R"({"type":"assistant","timestamp":"2026-12-01T10:00:05Z","message":{"model":"m","content":[{"type":"text","text":"Because of kiwi & friends."}]}})"
              "\n");
    auto c = scancache::Cache::Open(tmp.str() + "/data/cache.db");
    ASSERT_TRUE(c.has_value()) << c.error().message();
    cache = std::move(*c);
    (void)cache->Scan(tmp.str() + "/projects");
    // The scan's result is dropped; only the indexer's success is asserted.
    ASSERT_TRUE(RunIndexer(*cache));
  }

  testsupport::TempDir tmp;
  std::unique_ptr<scancache::Cache> cache;
};

TEST_F(ContentSearchTest, AnswersHitsAndRefusesBadLimits) {
  testsupport::TestServer srv(tmp);
  srv.Start([this](httpapi::Deps& d) { d.cache = cache.get(); });
  struct {
    const char* target;
    int status;
    std::string body;
  } cases[] = {
      {"/api/search/content?q=%20%E3%80%80", 200, "{\"hits\":null}\n"},
      {"/api/search/content", 200, "{\"hits\":null}\n"},
      {"/api/search/content?q=nothing-like-this", 200, "{\"hits\":[],\"indexing\":false}\n"},
      {"/api/search/content?q=KIWI%20slow&repo=-w-alpha&branch=main", 200, "{\"hits\":[{\"id\":\"s1\""},
      {"/api/search/content?q=kiwi&branch=dev", 200, "{\"hits\":[],\"indexing\":false}\n"},
      {"/api/search/content?q=%22kiwi&limit=100", 200, "{\"hits\":[{"},
      {"/api/search/content?q=NEAR(kiwi%20OR%20*)%22&limit=5", 200, "{\"hits\":[],\"indexing\":false}\n"},
      {"/api/search/content?q=kiwi&limit=0", 400,
       "{\"error\":\"limit must be a whole number from 1 to 100\"}\n"},
      {"/api/search/content?q=kiwi&limit=101", 400,
       "{\"error\":\"limit must be a whole number from 1 to 100\"}\n"},
      {"/api/search/content?q=kiwi&limit=2x", 400,
       "{\"error\":\"limit must be a whole number from 1 to 100\"}\n"},
      {"/api/search/content?q=kiwi&limit=", 400,
       "{\"error\":\"limit must be a whole number from 1 to 100\"}\n"},
  };
  // Each case checks only that the reply begins with its body, so cases with hits name just their
  // first bytes. Blank queries give hits null without the indexing key, and a stray quote or query
  // operators still give 200. A limit outside 1 to 100, with trailing characters or left empty,
  // gives 400.
  for (const auto& c : cases) {
    auto reply = Get(srv.port, c.target);
    EXPECT_EQ(reply.status, c.status) << c.target;
    EXPECT_EQ(reply.body.rfind(c.body, 0), 0u) << c.target << "\n" << reply.body;
  }
  // The best hit per turn, in the writer's escaping (the marks as \u0002
  // and \u0003, HTML-sensitive characters escaped).
  auto one = Get(srv.port, "/api/search/content?q=kiwi&limit=1");
  EXPECT_EQ(one.body,
            R"({"hits":[{"id":"s1","title":"Why is the \u003ckiwi\u003e build slow?","repo":"alpha",)"
            R"("branch":"main","turnIndex":1,"role":"assistant",)"
            R"("snippet":"Because of \u0002kiwi\u0003 \u0026 friends."}],"indexing":false})"
            "\n");
  auto both = Get(srv.port, "/api/search/content?q=kiwi");
  EXPECT_NE(both.body.find("\"role\":\"assistant\""), std::string::npos) << both.body;
  EXPECT_EQ(both.body.find("\"role\":\"user\""), std::string::npos)
      << "one hit per turn: " << both.body;
  // A changed transcript waits for the indexer: the answer says the hits
  // may be incomplete.
  tmp.Write("projects/-w-alpha/s1.jsonl",
            R"({"type":"user","message":{"content":"kiwi again, and more"}})" "\n");
  (void)cache->Scan(tmp.str() + "/projects");
  // The rescan changes the transcript without a new indexer run, so indexing turns true while hits
  // stay an array.
  auto pending = Get(srv.port, "/api/search/content?q=kiwi");
  EXPECT_NE(pending.body.find("],\"indexing\":true}"), std::string::npos) << pending.body;
}

TEST_F(ContentSearchTest, WithoutTheCacheAnswersUnavailable) {
  // Started without setting d.cache, the content search answers 503 while the title search keeps
  // working.
  testsupport::TestServer srv(tmp);
  srv.Start();
  auto reply = Get(srv.port, "/api/search/content?q=kiwi");
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body,
            "{\"error\":\"message search needs the scan cache, which could not be opened\"}\n");
  // The title search answers as before.
  EXPECT_EQ(Get(srv.port, "/api/search?q=%20").body, "{\"hits\":null}\n");
}

}  // namespace
