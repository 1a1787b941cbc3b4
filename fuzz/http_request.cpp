// A request's path, query and headers through the whole middleware chain and
// route table, against a server over a small projects folder (the real
// transcripts of the test fixtures). The input is a request head in text
// form ("METHOD TARGET", then "Name: value" lines, a blank line, the body).
// Requests that change transcripts (delete, title) are left out so the
// folder stays the same from one input to the next.
//
// Invariants: no handler throws (the recovery middleware's 500); JSON replies
// parse; the cleaned path of a static file never climbs above the root.
#include <simdjson.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "fuzz_support.h"
#include "httpapi/chain.h"
#include "httpapi/http.h"
#include "httpapi/static_files.h"
#include "scanner/store.h"
#include "scanner/scanner.h"

namespace {

struct World {
  fuzz::ScratchDir dir;
  std::unique_ptr<scanner::Store> store;
  std::unique_ptr<aggregate::Aggregator> agg;
  std::unique_ptr<annotations::JSONStore> anns;
  std::unique_ptr<httpapi::Chain> chain;

  World() {
    const std::string projects = dir.str() + "/projects";
    std::filesystem::copy(LL_SOURCE_DIR "/tests/fixtures/real-projects", projects,
                          std::filesystem::copy_options::recursive);
    store = scanner::Store::NewWith(projects,
                                    [](const std::string& root) { return scanner::ScanAll(root); });
    store->rebuild();
    agg = aggregate::Aggregator::New([this] {
      std::vector<aggregate::SessionRef> refs;
      for (auto& s : store->Sessions("", "", "", "")) refs.push_back({s.file_path, s});
      return refs;
    });
    anns = annotations::JSONStore::New(dir.str() + "/data/annotations.json");
    httpapi::Deps deps;
    deps.store = store.get();
    deps.agg = agg.get();
    deps.anns = anns.get();
    deps.dir = projects;
    deps.data_dir = dir.str() + "/data";
    deps.listen_host = "localhost";
    chain = std::make_unique<httpapi::Chain>(deps);
  }
};

std::string_view nextLine(std::string_view& rest) {
  std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool writesTranscripts(std::string_view method, std::string_view path) {
  if (method == "DELETE") return true;
  return method != "GET" && method != "HEAD" && path.find("title") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World();
  std::string_view rest(reinterpret_cast<const char*>(data), size);

  httpapi::Context c;
  std::string_view start = nextLine(rest);
  std::size_t sp = start.find(' ');
  if (sp == std::string_view::npos) return 0;
  c.req.method = std::string(start.substr(0, sp));
  c.req.target = std::string(start.substr(sp + 1));
  std::string_view t = c.req.target;
  std::size_t q = t.find('?');
  c.req.raw_path = std::string(t.substr(0, q));
  if (q != std::string_view::npos) c.req.raw_query = std::string(t.substr(q + 1));
  if (writesTranscripts(c.req.method, c.req.raw_path)) return 0;
  while (!rest.empty()) {
    std::string_view h = nextLine(rest);
    if (h.empty()) break;
    std::size_t colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    c.req.headers.Add(std::string(h.substr(0, colon)), std::string(value));
  }
  c.req.body = std::string(rest);
  c.req.remote_host = "127.0.0.1";
  c.req.remote_port = "40000";

  if (auto clean = httpapi::CleanURLPath(c.req.raw_path)) {
    LL_FUZZ_CHECK(!clean->empty() && clean->front() == '/', *clean);
    LL_FUZZ_CHECK(clean->find("//") == std::string::npos, *clean);
    LL_FUZZ_CHECK(clean->find("/../") == std::string::npos && !clean->ends_with("/.."), *clean);
    LL_FUZZ_CHECK(clean->find("/./") == std::string::npos && !clean->ends_with("/."), *clean);
  }
  (void)c.req.Query("q");
  (void)c.req.QueryOr("limit", "10");

  world->chain->Handle(c);

  const std::string_view body = c.res.Body();
  // The framework's 500 is the answer to a malformed path escape, and to
  // nothing else.
  const bool malformed = !httpapi::PercentDecode(c.req.raw_path, false).has_value();
  LL_FUZZ_CHECK(malformed || !(c.res.status == 500 && body.starts_with("{\"message\"")),
                std::string(c.req.target) + " -> " + std::string(body));
  LL_FUZZ_CHECK(c.res.status >= 100 && c.res.status <= 599);
  if (c.res.headers.Get("Content-Type").starts_with("application/json") &&
      !c.res.headers.Has("Content-Encoding") && !body.empty() && c.res.status != 206) {
    simdjson::dom::parser p;
    LL_FUZZ_CHECK(p.parse(body.data(), body.size()).error() == simdjson::SUCCESS,
                  std::string(c.req.target) + " -> " + std::string(body.substr(0, 2000)));
  }
  return 0;
}
