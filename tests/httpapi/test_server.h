// A real server on a loopback port over a projects folder in a temporary
// folder, with its session store, aggregator and annotation store, for the
// HTTP tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "httpapi/httpapi.h"
#include "scanner/store.h"
#include "scanner/scanner.h"
#include "support/temp_dir.h"

namespace testsupport {

// Exposes the server and everything it depends on as public members, so tests can drive the store,
// aggregator and annotations directly. Start must run before any request is sent. The destructor
// calls Stop, so the serving thread is joined even if a test never stops the server.
class TestServer {
 public:
  // Only a reference is kept, so the TempDir must outlive this object.
  explicit TestServer(const TempDir& tmp) : tmp_(tmp) {}
  ~TestServer() { Stop(); }

  // configure may change the dependencies before the server is built.
  void Start(const std::function<void(httpapi::Deps&)>& configure = {}) {
    projects = tmp_.str() + "/projects";
    // throw_on_scan is read each time the store calls this function, so a test can make later
    // scans throw without rebuilding anything.
    store = scanner::Store::NewWith(projects, [this](const std::string& root) {
      if (throw_on_scan) throw std::runtime_error("scan exploded");
      return scanner::ScanAll(root);
    });
    store->rebuild();
    // The source is evaluated on each call, so the aggregator sees the store's current sessions,
    // each paired with its file path.
    agg = aggregate::Aggregator::New([this] {
      std::vector<aggregate::SessionRef> refs;
      for (auto& s : store->Sessions("", "", "", "")) refs.push_back({s.file_path, s});
      return refs;
    });
    anns = annotations::JSONStore::New(tmp_.str() + "/data/annotations.json");
    httpapi::Deps deps;
    deps.store = store.get();
    deps.agg = agg.get();
    deps.anns = anns.get();
    deps.dir = projects;
    deps.data_dir = tmp_.str() + "/data";
    // A shutdown request only increments a counter, so tests can check that one happened without
    // the process exiting.
    deps.shutdown = [this] { shutdowns++; };
    deps.listen_host = "localhost";
    if (configure) configure(deps);
    server = httpapi::NewServer(deps);
    // Port 0 lets the system pick a free port. The status ListenAndServe returns ends up in served
    // once the thread finishes.
    serving = std::thread([this] { served = server->ListenAndServe("127.0.0.1:0"); });
    // An ASSERT in a void function only returns from Start, so port stays 0 if listening did not
    // begin within five seconds.
    ASSERT_TRUE(server->WaitListening(std::chrono::seconds(5)));
    port = server->Port();
  }

  void Stop() {
    // Once the server is reset this returns at once, so a Stop followed by the destructor's Stop
    // is harmless, as is a Stop before any Start.
    if (!server) return;
    // Shutdown comes before join so that ListenAndServe can return and the serving thread can
    // finish.
    server->Shutdown(std::chrono::seconds(2));
    serving.join();
    server.reset();
  }

  std::string projects;
  std::atomic<bool> throw_on_scan{false};
  std::atomic<int> shutdowns{0};
  std::unique_ptr<scanner::Store> store;
  std::unique_ptr<aggregate::Aggregator> agg;
  std::unique_ptr<annotations::JSONStore> anns;
  std::unique_ptr<httpapi::Server> server;
  std::thread serving;
  base::Status served;
  std::uint16_t port = 0;

 private:
  const TempDir& tmp_;
};

}  // namespace testsupport
