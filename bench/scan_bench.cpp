// Compares the full scan of a projects folder with a raw pass that only reads
// the same files and counts their newlines, on the same number of threads.
//
//   scan_bench DIR
//
// Warms up once, then runs each pass 3 times. The last line of the output is
// one JSON object with the medians:
//   {"files":N,"bytes":B,"scan_seconds":S,"raw_seconds":R}
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rawlog/rawlog.h"
#include "scanner/scanner.h"

namespace {

constexpr int kRuns = 3;
constexpr std::size_t kRawBuffer = 1 << 20;

unsigned workerCount() { return std::max(std::thread::hardware_concurrency(), 2u); }

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long peakRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One session's files: its transcript, then its sub-agent transcripts.
using FileGroup = std::vector<std::string>;

std::int64_t countNewlines(const std::string& path, char* buf) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::int64_t lines = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, kRawBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* p = buf;
    const char* end = buf + n;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr) {
      ++lines;
      ++p;
    }
  }
  ::close(fd);
  return lines;
}

// Reads every file, handing out one session (with its sub-agents) at a time,
// as the scan does.
std::int64_t rawPass(const std::vector<FileGroup>& groups) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> total{0};
  auto work = [&] {
    std::vector<char> buf(kRawBuffer);
    std::int64_t lines = 0;
    for (std::size_t i = next.fetch_add(1); i < groups.size(); i = next.fetch_add(1)) {
      for (const std::string& f : groups[i]) lines += countNewlines(f, buf.data());
    }
    total += lines;
  };
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < workerCount(); ++k) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROJECTS_DIR\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];

  // The files the scan reads: every listed transcript and its sub-agents.
  const scanner::FileList list = scanner::ListSessionFiles(root);
  std::vector<FileGroup> groups;
  std::int64_t files = 0;
  std::int64_t bytes = 0;
  for (const std::string& p : list.paths) {
    FileGroup g{p};
    for (std::string& a : rawlog::SubagentFiles(p)) g.push_back(std::move(a));
    for (const std::string& f : g) {
      struct stat st;
      if (::stat(f.c_str(), &st) == 0) bytes += st.st_size;
      ++files;
    }
    groups.push_back(std::move(g));
  }
  std::printf("files %lld (%zu sessions), bytes %lld, threads %u\n",
              static_cast<long long>(files), list.paths.size(), static_cast<long long>(bytes),
              workerCount());

  const long rss_before = peakRssKiB();
  std::vector<double> scan_times;
  for (int run = 0; run <= kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    scanner::ScanResult r = scanner::ScanAll(root);
    const double s = seconds(std::chrono::steady_clock::now() - start);
    if (run > 0) scan_times.push_back(s);
    std::printf("scan %s: %.3f s, %zu sessions, %lld skipped\n",
                run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(), s,
                r.sessions.size(), static_cast<long long>(r.skipped));
  }
  const long rss_after = peakRssKiB();

  std::vector<double> raw_times;
  for (int run = 0; run <= kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t lines = rawPass(groups);
    const double s = seconds(std::chrono::steady_clock::now() - start);
    if (run > 0) raw_times.push_back(s);
    std::printf("raw %s: %.3f s, %lld newlines\n",
                run == 0 ? "warm-up" : ("run " + std::to_string(run)).c_str(), s,
                static_cast<long long>(lines));
  }

  const double scan_s = median(scan_times);
  const double raw_s = median(raw_times);
  std::printf("peak RSS: %.1f MiB before the scan, %.1f MiB after it\n", rss_before / 1024.0,
              rss_after / 1024.0);
  std::printf("ratio scan/raw: %.2f\n", raw_s > 0 ? scan_s / raw_s : 0.0);
  std::printf("{\"files\":%lld,\"bytes\":%lld,\"scan_seconds\":%.6f,\"raw_seconds\":%.6f}\n",
              static_cast<long long>(files), static_cast<long long>(bytes), scan_s, raw_s);
  return 0;
}
