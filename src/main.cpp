// The program entry: reads the command line, makes every component in a fixed
// order, runs the first scan of the projects folder before anything is served,
// serves HTTP on a background thread, then waits for SIGINT/SIGTERM or the
// shutdown trigger and takes the components down in order. A stop signal
// during the first scan ends that scan early (nothing of it is stored) and the
// program with it.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "appdir/appdir.h"
#include "base/log.h"
#include "base/shutdown_trigger.h"
#include "base/time.h"
#include "cli/options.h"
#include "conversation/conversation.h"
#include "httpapi/httpapi.h"
#include "scancache/scancache.h"
#include "scanner/store.h"
#include "scanner/scanner.h"
#include "telemetry/telemetry.h"

namespace {

enum StopReason : int { kStopTrigger = 0, kStopSignal = 1 };

}  // namespace

int main(int argc, char** argv) {
  // Replies and parse buffers of megabytes are made and freed on many
  // threads. With glibc's default of an arena per thread (up to eight per
  // core) the memory freed in one arena is not reused by the threads of the
  // others, and a server that runs for days keeps growing. Two arenas keep
  // it near its working size. (A fixed, low mmap threshold would too, but
  // every large reply would then pay for fresh pages.)
  mallopt(M_ARENA_MAX, 2);

  // Block the stop signals before any thread starts so that every thread
  // inherits the mask and only the waiter below takes them; their default
  // action stays off for the life of the process.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string default_dir = cli::DefaultDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::ParseResult parsed = cli::Parse(args, default_dir);
  const char* program = argc > 0 ? argv[0] : "ledgerlight";
  if (parsed.outcome == cli::ParseOutcome::kHelp) {
    std::fputs(cli::Usage(program, default_dir).c_str(), stderr);
    return 0;
  }
  if (parsed.outcome == cli::ParseOutcome::kError) {
    std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), cli::Usage(program, default_dir).c_str());
    return 2;
  }
  const cli::Options& opts = parsed.options;

  // The stop signals are taken from here on. One that comes during the first
  // scan stops the scan as well as releasing the trigger.
  base::ShutdownTrigger trigger;
  std::stop_source stop_scan;
  std::thread([&trigger, stop_scan, stop_signals]() mutable {
    int sig = 0;
    if (sigwait(&stop_signals, &sig) != 0) return;
    stop_scan.request_stop();
    trigger.Fire(kStopSignal);
  }).detach();

  base::Logf("扫描会话目录: {}", opts.dir);
  const auto start = std::chrono::steady_clock::now();

  std::unique_ptr<scancache::Cache> cache;
  scanner::ScanFunc scan = [stop = stop_scan.get_token()](const std::string& dir) {
    return scanner::ScanAllUntil(dir, stop);
  };
  if (auto opened = scancache::Cache::Open(appdir::Path({"cache.db"})); opened) {
    cache = std::move(*opened);
    if (const auto& moved = cache->MovedAside(); !moved.path.empty()) {
      base::Logf("扫描缓存已损坏,已移至 {} 并重建: {}", moved.path, moved.reason);
    }
    scan = [c = cache.get(), stop = stop_scan.get_token()](const std::string& dir) {
      return c->Scan(dir, stop);
    };
  } else {
    base::Logf("扫描缓存不可用,回退全量扫描: {}", opened.error().message());
  }

  auto store = scanner::Store::NewWith(opts.dir, scan);
  store->rebuild();
  if (stop_scan.stop_requested()) {
    // Stopped before anything was served: the scan rolled back what it had
    // not committed, so the cache holds the previous scan (or nothing).
    base::Logf("收到退出信号，关闭活跃会话…");
    if (cache) (void)cache->Close();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
  }
  model::RepoTree tree = store->RepoTree();
  auto elapsed = std::chrono::steady_clock::now() - start;
  auto ms = std::chrono::round<std::chrono::milliseconds>(elapsed);
  base::Logf("扫描完成: {} 仓库 / {} 会话, 耗时 {}", tree.repos.size(), tree.total_sessions,
             base::FormatDuration(std::chrono::nanoseconds(ms).count()));

  auto aggregator = aggregate::Aggregator::New([s = store.get()] {
    std::vector<aggregate::SessionRef> refs;
    for (auto& summary : s->Sessions("", "", "", "")) {
      auto path = s->SessionFilePath(summary.id);
      if (!path) continue;
      refs.push_back({std::move(*path), std::move(summary)});
    }
    return refs;
  });
  std::unique_ptr<aggregate::FacetSource> facets;
  if (cache) {
    facets = aggregate::CacheFacetSource(cache.get());
    aggregator->SetFacetSource(facets.get());
  }

  auto anns = annotations::JSONStore::New(annotations::DefaultPath());

  conversation::Manager conversations;

  telemetry::Config tcfg;
  tcfg.enabled = opts.telemetry;
  tcfg.app_version = opts.app_version;
  tcfg.machine_id = opts.machine_id;
  tcfg.platform = opts.platform;
  std::unique_ptr<telemetry::Forwarder> forwarder = telemetry::Forwarder::New(tcfg);

  httpapi::Deps deps;
  deps.store = store.get();
  deps.agg = aggregator.get();
  deps.anns = anns.get();
  deps.conv = &conversations;
  deps.cache = cache.get();
  deps.dir = opts.dir;
  deps.idle_timeout_ns = opts.idle_timeout_sec * 1000000000LL;
  deps.shutdown = [&trigger] { trigger.Fire(kStopTrigger); };
  deps.telemetry = forwarder.get();
  deps.listen_host = opts.host;
  std::unique_ptr<httpapi::Server> server = httpapi::NewServer(std::move(deps));

  const std::string address = cli::ListenAddress(opts.host, opts.port);
  base::Logf("服务启动: http://{}", address);
  std::thread serving([&server, &address] {
    base::Status st = server->ListenAndServe(address);
    if (!st) {
      base::Logf("服务退出: {}", st.error().message());
      // At once, without the shutdown steps.
      ::_exit(1);
    }
  });

  // The message index is built behind the served list, on the cache's own
  // indexer thread; closing the cache stops it.
  if (cache) cache->StartIndexer();

  trigger.Wait();
  if (trigger.Reason() == kStopSignal) {
    base::Logf("收到退出信号，关闭活跃会话…");
  } else {
    base::Logf("空闲自退 / 主动关闭，关闭活跃会话…");
  }
  conversations.Shutdown();
  server->Shutdown(std::chrono::seconds(5));
  serving.join();
  server.reset();
  if (cache) (void)cache->Close();
  // Background threads (streams, the telemetry sender) may still run; end
  // the process without running destructors under them.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}
