// Helpers shared by the fuzz targets: a failed invariant aborts with a message
// (libFuzzer then saves the input), and a scratch folder that lives as long as
// the fuzzer process.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

// Prints what went wrong (the start of `detail`) and aborts, so that the input is kept as a crash.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  // The whole detail goes to the file named by LL_FUZZ_DUMP, when set.
  if (const char* dump = std::getenv("LL_FUZZ_DUMP"); dump != nullptr && !detail.empty()) {
    if (std::FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(detail.data(), 1, detail.size(), f);
      std::fclose(f);
    }
  }
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(std::min<std::size_t>(detail.size(), 4000)),
                 detail.data());
  }
  std::abort();
}

#define LL_FUZZ_CHECK(cond, ...)                     \
  do {                                               \
    if (!(cond)) ::fuzz::Fail(#cond, ##__VA_ARGS__); \
  } while (0)

// The JSON text with ".0" added to every integer literal of more than 19
// digits. The writer lays doubles out the way Go does, so 1e20 is written as
// 100000000000000000000: valid JSON that simdjson refuses as an integer
// beyond 64 bits; as a decimal it reads back as the same double.
inline std::string WidenBigIntegers(std::string_view json) {
  std::string out;
  out.reserve(json.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) {
        out += json[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '-') {
      // The whole number token, then whether it is an integer of many digits.
      std::size_t j = i;
      while (j < json.size() &&
             std::string_view("0123456789.eE+-").find(json[j]) != std::string_view::npos)
        ++j;
      const std::string_view token = json.substr(i, j - i);
      out.append(token);
      const std::string_view digits = token.substr(token[0] == '-' ? 1 : 0);
      if (digits.size() > 19 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        out += ".0";
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at exit.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/llfuzz-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) Fail("mkdtemp", tmpl);
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& str() const { return path_; }

  // Replaces the file path()/rel with `content`; returns its full path.
  std::string Write(const std::string& rel, std::string_view content) const {
    std::string p = path_ + "/" + rel;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return p;
  }
  // Appends `content` to path()/rel.
  void Append(const std::string& rel, std::string_view content) const {
    std::ofstream out(path_ + "/" + rel, std::ios::binary | std::ios::app);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }

 private:
  std::string path_;
};

}  // namespace fuzz
