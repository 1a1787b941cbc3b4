// The embedded UI folder as a read-only file system: lookup by cleaned path,
// content types by extension, strong ETags, a gzip copy made once per file,
// and single-range requests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "httpapi/http.h"

namespace httpapi {

struct StaticFile {
  std::string path;
  std::string_view data;
  std::string content_type;
  std::string etag;  // quoted
  // Made on first use and kept: compressing the main script per request costs
  // tens of milliseconds.
  mutable std::once_flag gzip_once;
  mutable std::string gzipped;
};

class StaticFiles {
 public:
  static const StaticFiles& Embedded();

  // path: cleaned, starting with "/".
  const StaticFile* Find(std::string_view path) const;
  // Serves a file: conditional (If-None-Match) and range requests honoured.
  void Serve(Context& c, const StaticFile& f) const;
  // Serves the whole file with status 200 whatever the request's conditional
  // and range headers say: the page answered for the UI's own routes, whose
  // cached copies belong to other addresses.
  void ServeWhole(Context& c, const StaticFile& f) const;

 private:
  StaticFiles();
  std::unordered_map<std::string, StaticFile> files_;
};

// "/" + the decoded path, with "." and ".." resolved and slashes collapsed;
// never climbs above the root. nullopt for a malformed escape.
std::optional<std::string> CleanURLPath(std::string_view raw_path);

// gzip of a body. Bodies compressed once and kept (embedded files, the kept
// session list) take zlib's default level; a body made for one reply (detail
// slices of a large session run to megabytes each) takes level 4: on slice
// JSON about as quick as the fastest level (1) and 14 % smaller, where the
// default is twice as slow for 6 % less again.
enum class GzipLevel { kDefault, kFast };
std::string Gzip(std::string_view data, GzipLevel level = GzipLevel::kDefault);

}  // namespace httpapi
