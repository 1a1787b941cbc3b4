// The message index over a projects folder:
//   build/bench/search_bench DIR [RUNS]
// index: its size (the FTS tables) against the text bytes it holds and
// against the bytes of the transcripts it covers; cold: the first scan into
// an empty cache with the index (the scan queues every session for the
// indexer) and without it (Options::index_messages off), run in alternating
// order RUNS times (3 by default) after one warm-up, medians and their
// ratio, and the time the indexer then takes to index everything; query: a
// search with limit 20 for words that occur in about 1 % of the sessions and
// have at least 20 hits, each repeated, p50 and p99; incremental: a rescan
// after appending one message to one transcript (in a folder of hard links
// to DIR's files, so DIR stays unchanged), with the sessions it re-parsed and
// whether the other sessions' rows stayed untouched, the sessions it queued
// and the time to index them. The last line is one
// JSON object with the figures.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "facet/facet.h"
#include "scancache/fulltext.h"
#include "scancache/internal.h"
#include "scancache/scancache.h"
#include "scancache/sqlite.h"
#include "scanner/scanner.h"

namespace {

namespace fs = std::filesystem;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

// Processor time of the whole process (every thread), in seconds.
double cpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// The parse of a scan with the texts collected as well, as the indexer
// reads them apart from the scan.
class FacetsAndTexts final : public scanner::LineObserver {
 public:
  void OnLine(std::string_view line, const elements::Line& l, elements::Transcript from,
              const elements::UsageChange& usage) override {
    counter.AddCounted(l, from, usage);
    texts.OnLine(line, l, from, usage);
  }
  facet::Counter counter;
  scancache::fulltext::TextCollector texts;
};

std::size_t parseWithTexts(const std::string& path) {
  FacetsAndTexts seen;
  auto summary = scanner::ScanFile(path, &seen);
  return summary ? seen.texts.Take().size() : 0;
}

std::int64_t queryInt(scancache::Cache& c, const std::string& sql) {
  auto stmt = Db(c).Prepare(sql);
  if (!stmt) {
    std::fprintf(stderr, "prepare %s: %s\n", sql.c_str(), stmt.error().message().c_str());
    return -1;
  }
  auto row = stmt->Step();
  return row && *row ? stmt->Int(0) : -1;
}

std::unique_ptr<scancache::Cache> openCache(const std::string& path, scancache::Options o = {}) {
  auto c = scancache::Cache::Open(path, std::move(o));
  if (!c) {
    std::fprintf(stderr, "open %s: %s\n", path.c_str(), c.error().message().c_str());
    std::exit(1);
  }
  return std::move(*c);
}

struct Timed {
  double wall = 0, cpu = 0;
  double index = 0;  // the indexer's run after the scan
};

Timed coldScan(const std::string& db, const std::string& dir, bool with_index) {
  scancache::Options o;
  o.index_messages = with_index;
  auto cache = openCache(db, o);
  const double cpu = cpuSeconds();
  auto t = std::chrono::steady_clock::now();
  (void)cache->Scan(dir);
  Timed out{seconds(t), cpuSeconds() - cpu};
  if (with_index) {
    t = std::chrono::steady_clock::now();
    if (auto st = RunIndexer(*cache); !st) std::fprintf(stderr, "index: %s\n", st.error().message().c_str());
    out.index = seconds(t);
  }
  (void)cache->Close();
  return out;
}

struct Word {
  std::string term;
  std::int64_t sessions = 0;
};

// Words in about 1 % of the sessions (0.7 % to 1.5 %) with at least 20 hits
// (turns), picked from the index's vocabulary at random with a fixed seed;
// counted as the search reads them (a word is also a prefix).
std::vector<Word> pickWords(scancache::Cache& c, std::int64_t sessions, std::size_t want) {
  std::vector<Word> out;
  if (!Db(c).Exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab USING fts5vocab(main, fulltext, row)")) {
    return out;
  }
  auto terms = Db(c).Prepare(
      "SELECT term FROM temp.vocab WHERE doc BETWEEN 20 AND ? AND length(term) >= 4 "
      "AND term GLOB '[a-z]*' AND term NOT GLOB '*[0-9]*'");
  if (!terms) return out;
  terms->Bind(1, std::max<std::int64_t>(40, sessions / 10));
  std::vector<std::string> candidates;
  for (;;) {
    auto row = terms->Step();
    if (!row || !*row) break;
    candidates.push_back(terms->Text(0));
  }
  std::mt19937 rng(17);
  std::shuffle(candidates.begin(), candidates.end(), rng);
  auto per = Db(c).Prepare(
      "SELECT COUNT(DISTINCT rowid >> 20), COUNT(DISTINCT ((rowid >> 20) << 32) | turn) "
      "FROM fulltext WHERE fulltext MATCH ?");
  if (!per) return out;
  const double lo = 0.007 * static_cast<double>(sessions), hi = 0.015 * static_cast<double>(sessions);
  for (const std::string& term : candidates) {
    if (out.size() >= want) break;
    per->Reset();
    per->Bind(1, scancache::fulltext::MatchExpression(term));
    auto row = per->Step();
    if (!row || !*row) continue;
    const double s = static_cast<double>(per->Int(0));
    if (s >= lo && s <= hi && per->Int(1) >= 20) out.push_back({term, per->Int(0)});
  }
  return out;
}

// A folder of hard links to dir's files.
bool linkTree(const std::string& dir, const std::string& to) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), dir);
    fs::path dst = fs::path(to) / rel;
    if (it->is_directory()) {
      fs::create_directories(dst, ec);
    } else if (it->is_regular_file()) {
      fs::create_hard_link(it->path(), dst, ec);
    }
    if (ec) {
      std::fprintf(stderr, "link %s: %s\n", dst.c_str(), ec.message().c_str());
      return false;
    }
  }
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string tmpl = (fs::temp_directory_path() / "search-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const std::string work = tmpl;

  // ---- First scans, with and without the index ----
  std::vector<double> with, without, with_cpu, without_cpu, index_after;
  for (int run = 0; run <= runs; ++run) {
    const bool index_first = run % 2 == 0;
    Timed a, b;
    for (bool with_index : {index_first, !index_first}) {
      const std::string db = work + "/cold" + std::to_string(run) + (with_index ? "i" : "n") + "/cache.db";
      Timed s = coldScan(db, dir, with_index);
      (with_index ? a : b) = s;
      fs::remove_all(fs::path(db).parent_path());
    }
    std::printf("%s: first scan with index %.3f s (cpu %.3f s), without %.3f s (cpu %.3f s), %.2fx; "
                "index complete %.3f s after the scan\n",
                run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(), a.wall, a.cpu, b.wall,
                b.cpu, b.wall > 0 ? a.wall / b.wall : 0, a.index);
    std::fflush(stdout);
    if (run > 0) {
      with.push_back(a.wall), without.push_back(b.wall);
      with_cpu.push_back(a.cpu), without_cpu.push_back(b.cpu);
      index_after.push_back(a.index);
    }
  }
  std::printf("first scan medians: with index %.3f s (cpu %.3f s), without %.3f s (cpu %.3f s); "
              "index complete %.3f s after the scan\n",
              median(with), median(with_cpu), median(without), median(without_cpu), median(index_after));
  const double cold_with = median(with), cold_without = median(without);
  const double index_complete = median(index_after);

  // The parse alone (no database), with the texts and without, on the
  // scan's threads: what collecting the texts costs.
  {
    scanner::FileList list = scanner::ListSessionFiles(dir);
    std::vector<double> texts_on, texts_off;
    for (int run = 0; run < runs; ++run) {
      for (bool with_texts : {true, false}) {
        std::atomic<std::size_t> texts{0};
        auto t = std::chrono::steady_clock::now();
        base::ParallelFor(list.paths.size(), base::DefaultWorkers(), [&](std::size_t i) {
          if (with_texts) {
            texts += parseWithTexts(list.paths[i]);
          } else {
            (void)scancache::ParseFile(list.paths[i]);
          }
        });
        (with_texts ? texts_on : texts_off).push_back(seconds(t));
      }
    }
    std::printf("parse only: with texts %.3f s, without %.3f s (medians)\n", median(texts_on),
                median(texts_off));
    std::fflush(stdout);
  }

  // ---- Index size ----
  const std::string main_db = work + "/main/cache.db";
  auto cache = openCache(main_db);
  scanner::ScanResult first = cache->Scan(dir);
  if (auto st = RunIndexer(*cache); !st) std::fprintf(stderr, "index: %s\n", st.error().message().c_str());
  const std::int64_t sessions = static_cast<std::int64_t>(first.sessions.size());
  const std::int64_t index_bytes =
      queryInt(*cache, "SELECT SUM(pgsize) FROM dbstat WHERE name LIKE 'fulltext%' "
                       "OR name LIKE 'sqlite_autoindex_fulltext%'");
  const std::int64_t text_bytes = queryInt(*cache, "SELECT SUM(length(CAST(text AS BLOB))) FROM fulltext");
  const std::int64_t covered_bytes = queryInt(
      *cache, "SELECT SUM(file_size_bytes) FROM sessions WHERE id IN (SELECT session_id FROM fulltext_docs)");
  const std::int64_t db_bytes = queryInt(*cache, "SELECT SUM(pgsize) FROM dbstat");
  const std::int64_t rows = queryInt(*cache, "SELECT COUNT(*) FROM fulltext");
  const std::int64_t docs = queryInt(*cache, "SELECT COUNT(*) FROM fulltext_docs");
  std::printf(
      "index: %.1f MB in %lld rows of %lld sessions (of %lld); texts %.1f MB, transcripts covered "
      "%.1f MB; index / texts %.1f %%, index / transcripts %.2f %%; whole cache %.1f MB\n",
      index_bytes / 1e6, static_cast<long long>(rows), static_cast<long long>(docs),
      static_cast<long long>(sessions), text_bytes / 1e6, covered_bytes / 1e6,
      100.0 * index_bytes / std::max<std::int64_t>(1, text_bytes),
      100.0 * index_bytes / std::max<std::int64_t>(1, covered_bytes), db_bytes / 1e6);
  std::fflush(stdout);

  // ---- Queries ----
  constexpr int kRepeats = 50;
  std::vector<Word> words = pickWords(*cache, sessions, 10);
  std::vector<double> times;
  std::size_t min_hits = SIZE_MAX;
  for (const Word& w : words) {
    std::vector<double> mine;
    std::size_t n = 0;
    for (int i = 0; i < kRepeats; ++i) {
      auto t = std::chrono::steady_clock::now();
      auto hits = cache->SearchContent({w.term, 20, "", ""});
      mine.push_back(seconds(t) * 1000);
      n = hits ? hits->size() : 0;
    }
    min_hits = std::min(min_hits, n);
    std::printf("query %-16s in %lld sessions: %zu hits, p50 %.2f ms, p99 %.2f ms\n", w.term.c_str(),
                static_cast<long long>(w.sessions), n, quantile(mine, 0.5), quantile(mine, 0.99));
    times.insert(times.end(), mine.begin(), mine.end());
  }
  // For comparison: a frequent word, a one-letter word and two CJK characters.
  for (const char* q : {"the", "a", "会话", "fix test"}) {
    std::vector<double> mine;
    std::size_t n = 0;
    for (int i = 0; i < 10; ++i) {
      auto t = std::chrono::steady_clock::now();
      auto hits = cache->SearchContent({q, 20, "", ""});
      mine.push_back(seconds(t) * 1000);
      n = hits ? hits->size() : 0;
    }
    std::printf("query %-16s (other): %zu hits, p50 %.2f ms, max %.2f ms\n", q, n, quantile(mine, 0.5),
                quantile(mine, 1.0));
  }
  const double p50 = quantile(times, 0.5), p99 = quantile(times, 0.99);
  std::printf("queries for %zu words in ~1 %% of sessions, %d times each: p50 %.2f ms, p99 %.2f ms\n",
              words.size(), kRepeats, p50, p99);
  std::fflush(stdout);
  (void)cache->Close();
  cache.reset();

  // ---- Incremental rescan ----
  const std::string tree = work + "/tree";
  if (!linkTree(dir, tree)) return 1;
  std::atomic<int> parsed{0};
  scancache::Options counting;
  counting.parse = [&parsed](const std::string& path) {
    ++parsed;
    return scancache::ParseFile(path);
  };
  auto inc = openCache(work + "/inc/cache.db", counting);
  scanner::ScanResult before = inc->Scan(tree);
  (void)RunIndexer(*inc);
  // The largest transcript with texts gets one more message.
  std::string target, target_id;
  std::int64_t target_size = -1;
  for (const auto& s : before.sessions) {
    if (s.file_size_bytes > target_size && s.file_path.ends_with(".jsonl")) {
      target = s.file_path, target_id = s.id, target_size = s.file_size_bytes;
    }
  }
  fs::path tmp_copy = target + ".copy";
  fs::copy_file(target, tmp_copy);
  fs::rename(tmp_copy, target);  // no longer a link to DIR's file
  {
    std::ofstream out(target, std::ios::app);
    out << R"({"type":"user","timestamp":"2026-12-31T23:59:00Z","message":{"role":"user","content":"please look at quokkaappendix now"}})"
        << "\n";
  }
  const std::string others =
      "SELECT COUNT(*) || ':' || SUM(rowid) FROM fulltext WHERE rowid >> 20 != "
      "(SELECT doc FROM fulltext_docs WHERE session_id='" + target_id + "')";
  auto text = [&](const std::string& sql) {
    auto stmt = Db(*inc).Prepare(sql);
    if (!stmt) return std::string();
    auto row = stmt->Step();
    return row && *row ? stmt->Text(0) : std::string();
  };
  const std::string others_before = text(others);
  parsed = 0;
  const std::int64_t changes_before = sqlite3_total_changes64(Db(*inc).handle());
  auto t = std::chrono::steady_clock::now();
  (void)inc->Scan(tree);
  const double rescan = seconds(t);
  const std::string queued = text("SELECT group_concat(session_id) FROM fulltext_pending");
  t = std::chrono::steady_clock::now();
  (void)RunIndexer(*inc);
  const double reindex = seconds(t);
  const std::int64_t changed_rows = sqlite3_total_changes64(Db(*inc).handle()) - changes_before;
  const bool others_kept = text(others) == others_before;
  auto found = inc->SearchContent({"quokkaappendix", 20, "", ""});
  const bool found_new = found && found->size() == 1 && (*found)[0].id == target_id;
  std::printf(
      "incremental: appended to %s (%.1f MB); rescan %.3f s, re-parsed %d session(s), queued [%s], "
      "indexed in %.3f s, %lld rows changed, other sessions' rows untouched: %s, new message found: "
      "%s\n",
      target_id.c_str(), target_size / 1e6, rescan, parsed.load(), queued.c_str(), reindex,
      static_cast<long long>(changed_rows), others_kept ? "yes" : "NO", found_new ? "yes" : "NO");
  (void)inc->Close();
  inc.reset();
  fs::remove_all(work);

  std::printf(
      "{\"sessions\":%lld,\"index_bytes\":%lld,\"text_bytes\":%lld,\"covered_transcript_bytes\":%lld,"
      "\"index_over_text\":%.3f,\"index_over_transcripts\":%.4f,\"cold_with_index_s\":%.3f,"
      "\"cold_without_index_s\":%.3f,\"cold_ratio\":%.3f,\"index_complete_s\":%.3f,\"query_words\":%zu,\"query_min_hits\":%zu,"
      "\"query_p50_ms\":%.2f,\"query_p99_ms\":%.2f,\"rescan_s\":%.3f,\"rescan_parsed\":%d,"
      "\"rescan_others_untouched\":%s}\n",
      static_cast<long long>(sessions), static_cast<long long>(index_bytes),
      static_cast<long long>(text_bytes), static_cast<long long>(covered_bytes),
      static_cast<double>(index_bytes) / std::max<std::int64_t>(1, text_bytes),
      static_cast<double>(index_bytes) / std::max<std::int64_t>(1, covered_bytes), cold_with,
      cold_without, cold_without > 0 ? cold_with / cold_without : 0, index_complete, words.size(),
      min_hits == SIZE_MAX ? 0 : min_hits, p50, p99, rescan, parsed.load(), others_kept ? "true" : "false");
  return 0;
}
