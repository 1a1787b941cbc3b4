// Scan-cache timings over a projects folder:
//   build/bench/cache_bench DIR [RUNS]
// cold: the first Scan into an empty cache; warm: a second Scan with nothing
// changed; stat: only listing and stat-ing the same files (the floor of a
// warm scan); dashboard: Dashboard with the cache as facet source; scan: the
// full scan without a cache (ScanAll, what scan_bench times), run just before
// each cold scan so that the two are compared under the same conditions on a
// shared machine. Each is repeated RUNS times (3 by default; cold with a new
// cache file each time) after one warm-up run that is not counted, and the
// medians are printed as the last line, with cold / scan. Each run also
// prints the parse alone and the store alone (a cold scan fed the parsed
// results, one at a time), the two shares of a cold scan, and the processor
// time of the full and the cold scan.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "aggregate/aggregate.h"
#include "base/parallel.h"
#include "scancache/scancache.h"
#include "scanner/scanner.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor time of the whole process (every thread), in seconds.
double cpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  char tmpl[] = "/tmp/cache-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string work = tmpl;

  std::vector<double> cold, warm, stat_only, dash, parse_only, store_only, full;
  std::size_t files = 0;
  for (int run = 0; run <= runs; ++run) {
    // Run 0 warms the page cache, the allocator and the processor; it is
    // not counted.
    if (run == 1) {
      for (auto* v : {&cold, &warm, &stat_only, &dash, &parse_only, &store_only, &full}) v->clear();
    }
    double cpu = cpuSeconds();
    auto t = std::chrono::steady_clock::now();
    (void)scanner::ScanAll(dir);
    full.push_back(seconds(t));
    const double full_cpu = cpuSeconds() - cpu;

    const std::string db = work + "/run" + std::to_string(run) + "/cache.db";
    auto cache = scancache::Cache::Open(db);
    if (!cache) {
      std::fprintf(stderr, "open: %s\n", cache.error().message().c_str());
      return 1;
    }
    cpu = cpuSeconds();
    t = std::chrono::steady_clock::now();
    auto first = (*cache)->Scan(dir);
    cold.push_back(seconds(t));
    const double cold_cpu = cpuSeconds() - cpu;
    files = first.sessions.size();

    t = std::chrono::steady_clock::now();
    auto second = (*cache)->Scan(dir);
    warm.push_back(seconds(t));

    t = std::chrono::steady_clock::now();
    scanner::FileList list = scanner::ListSessionFiles(dir);
    std::size_t ok = 0;
    for (const std::string& p : list.paths) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0) ++ok;
    }
    stat_only.push_back(seconds(t));

    // The parse alone (summaries and facets, no database), for comparison.
    std::vector<base::Result<scancache::Parsed>> parsed(list.paths.size(),
                                                        base::Error::Invalid("not parsed"));
    cpu = cpuSeconds();
    t = std::chrono::steady_clock::now();
    base::ParallelFor(list.paths.size(), base::DefaultWorkers(),
                      [&](std::size_t i) { parsed[i] = scancache::ParseFile(list.paths[i]); });
    parse_only.push_back(seconds(t));
    const double parse_cpu = cpuSeconds() - cpu;

    // The store alone: a cold scan into a new cache whose parser hands out
    // the results computed above, so only listing, stat and SQLite remain.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < list.paths.size(); ++i) index.emplace(list.paths[i], i);
    scancache::Options store_opts;
    store_opts.workers = 1;
    store_opts.parse = [&](const std::string& path) -> base::Result<scancache::Parsed> {
      auto it = index.find(path);
      if (it == index.end()) return base::Error::Invalid("not listed");
      return parsed[it->second];
    };
    auto store_cache = scancache::Cache::Open(work + "/store" + std::to_string(run) + "/cache.db",
                                              store_opts);
    if (!store_cache) return 1;
    t = std::chrono::steady_clock::now();
    (void)(*store_cache)->Scan(dir);
    store_only.push_back(seconds(t));
    (void)(*store_cache)->Close();

    std::vector<aggregate::SessionRef> refs;
    for (auto& s : second.sessions) refs.push_back({s.file_path, s});
    auto agg = aggregate::Aggregator::New([&refs] { return refs; });
    auto facets = aggregate::CacheFacetSource(cache->get());
    agg->SetFacetSource(facets.get());
    // The first dashboard asks the database (and builds the session snapshot,
    // a copy of the list); a repeated one reuses the cache's kept answers.
    t = std::chrono::steady_clock::now();
    auto d = agg->Dashboard(base::Time::Now());
    dash.push_back(seconds(t));
    t = std::chrono::steady_clock::now();
    (void)agg->Dashboard(base::Time::Now());
    const double dash_again = seconds(t);
    const std::string name = run == 0 ? "warm-up" : "run " + std::to_string(run);
    std::printf(
        "%s: scan %.3f s (cpu %.3f s), cold %.3f s (cpu %.3f s), warm %.4f s, stat %.4f s "
        "(%zu files), parse only %.3f s (cpu %.3f s), store only %.3f s, dashboard %.4f s (%zu "
        "models), "
        "again %.4f s\n",
        name.c_str(), full.back(), full_cpu, cold.back(), cold_cpu, warm.back(), stat_only.back(),
        ok, parse_only.back(), parse_cpu, store_only.back(), dash.back(), d.by_model.size(),
        dash_again);
    std::fflush(stdout);
    (void)(*cache)->Close();
  }
  std::filesystem::remove_all(work);
  const double scan_s = median(full);
  std::printf(
      "{\"files\":%zu,\"cold_seconds\":%.6f,\"warm_seconds\":%.6f,\"stat_seconds\":%.6f,"
      "\"dashboard_seconds\":%.6f,\"scan_seconds\":%.6f,\"cold_over_scan\":%.3f}\n",
      files, median(cold), median(warm), median(stat_only), median(dash), scan_s,
      scan_s > 0 ? median(cold) / scan_s : 0.0);
  return 0;
}
