// Measures the session detail parser on one transcript:
//
//   detail_bench FILE
//
// Three runs each (after a warm-up read and parse, so the page cache and the
// heap are warm) of:
//   raw     reading the file with a 1 MiB buffer and counting newlines
//   full    a new parser and one Update over the whole file
//   append  an Update after 20 lines were appended to a copy of the file
//   slice   Slice(1, 0, 1500) on the fully parsed session
// Prints one line per run and, last, one JSON object with the medians and the
// process's peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "detail/detail.h"
#include "rawlog/rawlog.h"

namespace {

constexpr int kRuns = 3;
constexpr int kAppendLines = 20;
constexpr int kSliceLines = 1500;

double seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
  return d.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Bytes and newlines of the file, read the plain way.
std::int64_t countNewlines(const std::string& path, std::int64_t* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<char> buf(1 << 20);
  std::int64_t lines = 0;
  std::int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    total += n;
    for (const char* q = buf.data();
         (q = static_cast<const char*>(
              std::memchr(q, '\n', static_cast<std::size_t>(buf.data() + n - q)))) != nullptr;
         ++q) {
      ++lines;
    }
  }
  ::close(fd);
  *bytes = total;
  return lines;
}

// The first user and assistant lines of the file, to be appended again.
std::vector<std::string> sampleLines(const std::string& path, int n) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (static_cast<int>(out.size()) < n && std::getline(in, line)) {
    if (line.find("\"type\":\"user\"") != std::string::npos ||
        line.find("\"type\":\"assistant\"") != std::string::npos) {
      out.push_back(line);
    }
  }
  return out;
}

bool appendLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (const std::string& l : lines) out << l << '\n';
  return static_cast<bool>(out);
}

std::int64_t peakRSS() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<std::int64_t>(ru.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  std::int64_t bytes = 0;
  if (countNewlines(path, &bytes) < 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }

  // Warm-up: besides the page cache, the first parse of a process pays for
  // touching fresh heap memory (on some virtual machines that alone costs
  // more than the parse); it is reported but not counted.
  {
    detail::SessionParser parser;
    double cold = seconds([&] { (void)parser.Update(path); });
    std::printf("warm-up: full %.3fs (fresh heap)\n", cold);
  }

  std::vector<double> raw, full, append, slice;
  for (int run = 0; run < kRuns; ++run) {
    std::int64_t b = 0;
    std::int64_t lines = 0;
    raw.push_back(seconds([&] { lines = countNewlines(path, &b); }));

    std::size_t events = 0;
    std::int64_t turns = 0;
    {
      auto parser = std::make_unique<detail::SessionParser>();
      full.push_back(seconds([&] {
        if (auto s = parser->Update(path); !s) {
          std::fprintf(stderr, "update: %s\n", s.error().message().c_str());
        }
      }));
      events = parser->Events().size();
      model::DetailSlice sl;
      slice.push_back(seconds([&] { sl = parser->Slice(1, 0, kSliceLines); }));
      turns = sl.total_turns;
    }
    std::printf(
        "run %d: raw %.3fs (%lld lines), full %.3fs (%zu events, %lld turns), slice %.4fs\n",
        run + 1, raw.back(), static_cast<long long>(lines), full.back(), events,
        static_cast<long long>(turns), slice.back());
  }

  // Appending: a copy of the file, parsed once, then 20 more lines per run.
  namespace fs = std::filesystem;
  fs::path copy =
      fs::temp_directory_path() / ("detail_bench_" + std::to_string(::getpid()) + ".jsonl");
  std::error_code ec;
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::fprintf(stderr, "copy: %s\n", ec.message().c_str());
    return 1;
  }
  std::vector<std::string> extra = sampleLines(path, kAppendLines);
  {
    detail::SessionParser parser;
    if (auto s = parser.Update(copy.string()); !s) {
      std::fprintf(stderr, "update: %s\n", s.error().message().c_str());
    }
    for (int run = 0; run < kRuns; ++run) {
      if (!appendLines(copy.string(), extra)) {
        std::fprintf(stderr, "cannot append to %s\n", copy.c_str());
        break;
      }
      std::int64_t before = parser.Offset();
      append.push_back(seconds([&] { (void)parser.Update(copy.string()); }));
      std::printf("append run %d: %.5fs (%lld new bytes, %zu lines)\n", run + 1, append.back(),
                  static_cast<long long>(parser.Offset() - before), extra.size());
    }
  }
  fs::remove(copy, ec);
  if (append.empty()) append.push_back(0);

  std::printf(
      "{\"bytes\":%lld,\"full_seconds\":%.6f,\"raw_seconds\":%.6f,\"append_seconds\":%.6f,"
      "\"slice_seconds\":%.6f,\"peak_rss_bytes\":%lld}\n",
      static_cast<long long>(bytes), median(full), median(raw), median(append), median(slice),
      static_cast<long long>(peakRSS()));
  return 0;
}
