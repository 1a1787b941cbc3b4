// Scan-cache timings over a projects folder:
//   build/bench/cache_bench DIR
// cold: the first Scan into an empty cache; warm: a second Scan with nothing
// changed; stat: only listing and stat-ing the same files (the floor of a
// warm scan); dashboard: Dashboard with the cache as facet source. Each is
// repeated 3 times (cold with a new cache file each time) and the medians
// are printed as the last line. Each run also prints the parse alone and the
// store alone (a cold scan fed the parsed results, one at a time), the two
// shares of a cold scan.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  char tmpl[] = "/tmp/cache-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string work = tmpl;

  std::vector<double> cold, warm, stat_only, dash, parse_only, store_only;
  std::size_t files = 0;
  for (int run = 0; run < 3; ++run) {
    const std::string db = work + "/run" + std::to_string(run) + "/cache.db";
    auto cache = scancache::Cache::Open(db);
    if (!cache) {
      std::fprintf(stderr, "open: %s\n", cache.error().message().c_str());
      return 1;
    }
    auto t = std::chrono::steady_clock::now();
    auto first = (*cache)->Scan(dir);
    cold.push_back(seconds(t));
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
    t = std::chrono::steady_clock::now();
    base::ParallelFor(list.paths.size(), base::DefaultWorkers(),
                      [&](std::size_t i) { parsed[i] = scancache::ParseFile(list.paths[i]); });
    parse_only.push_back(seconds(t));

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
    for (auto& s : second.sessions) refs.push_back({s.FilePath, s});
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
    std::printf(
        "run %d: cold %.3f s, warm %.4f s, stat %.4f s (%zu files), parse only %.3f s, "
        "store only %.3f s, dashboard %.4f s (%zu models), again %.4f s\n",
        run + 1, cold.back(), warm.back(), stat_only.back(), ok, parse_only.back(),
        store_only.back(), dash.back(), d.ByModel.size(), dash_again);
    (void)(*cache)->Close();
  }
  std::filesystem::remove_all(work);
  std::printf(
      "{\"files\":%zu,\"cold_seconds\":%.6f,\"warm_seconds\":%.6f,\"stat_seconds\":%.6f,"
      "\"dashboard_seconds\":%.6f}\n",
      files, median(cold), median(warm), median(stat_only), median(dash));
  return 0;
}
