/*
 * Serves a fixed set of embedded files as a read-only file set. The constructor builds one
 * StaticFile per embedded entry, with a content type taken from the extension table and a
 * content-hash ETag. Find matches a path exactly, so callers first pass raw URL paths through
 * CleanURLPath. Serve answers a matching If-None-Match with 304, a single byte range with 206 or
 * 416, and anything else with the whole file and 200. ServeWhole always sends 200, and Gzip
 * compresses a body in one deflate call.
 */
#include "httpapi/static_files.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

#include "httpapi/embedded.h"

namespace httpapi {

namespace {

struct MimeType {
  std::string_view ext;
  std::string_view type;
};

// Extensions keep their leading dot and must stay lowercase, because only the path side is
// lowercased before comparing.
constexpr MimeType kMimeTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webmanifest", "application/manifest+json"},
};

std::string_view contentTypeFor(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory name, so "/a.b/readme" has no extension and
  // gets application/octet-stream.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // ext keeps the dot, so "/app.JS" gives ".JS", which is compared letter by letter, lowercased,
  // against ".js".
  std::string_view ext = path.substr(dot);
  for (const MimeType& m : kMimeTypes) {
    if (m.ext.size() == ext.size()) {
      bool same = true;
      for (std::size_t i = 0; i < ext.size() && same; ++i) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        same = m.ext[i] == static_cast<char>(std::tolower(static_cast<unsigned char>(ext[i])));
      }
      if (same) return m.type;
    }
  }
  return "application/octet-stream";
}

// FNV-1a, 64 bit: enough to tell versions of one file apart.
std::string etagOf(std::string_view data) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : data) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char buf[32];
  // The tag is quoted and made of 16 hex digits of the hash, a hyphen, then the size in hex; a
  // 255-byte file ends in "-ff\"".
  std::snprintf(buf, sizeof buf, "\"%016llx-%zx\"", static_cast<unsigned long long>(h),
                data.size());
  return buf;
}

// Takes a comma-separated If-None-Match list and trims spaces from each item. It drops any W/
// prefix, so weak tags compare like strong ones, and "*" matches any file. Items keep their
// quotes, as the stored etag does.
bool etagMatches(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == etag) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

struct Range {
  std::size_t start = 0;
  std::size_t length = 0;
};

enum class RangeResult { kNone, kOne, kUnsatisfiable };

// A single "bytes=a-b" range; several ranges are served as the whole file.
RangeResult parseRange(std::string_view h, std::size_t size, Range& out) {
  if (!h.starts_with("bytes=")) return RangeResult::kNone;
  h.remove_prefix(6);
  // A list of several ranges returns kNone, so Serve falls through to a plain 200 with the whole
  // file.
  if (h.find(',') != std::string_view::npos) return RangeResult::kNone;
  std::size_t dash = h.find('-');
  if (dash == std::string_view::npos) return RangeResult::kUnsatisfiable;
  std::string_view a = h.substr(0, dash);
  std::string_view b = h.substr(dash + 1);
  auto num = [](std::string_view s, std::uint64_t& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {
    // A suffix: the last y bytes.
    if (!num(b, y) || y == 0 || size == 0) return RangeResult::kUnsatisfiable;
    // With size 100, "bytes=-30" gives start 70 and length 30, and "bytes=-500" is clamped to the
    // whole file.
    if (y > size) y = size;
    out = {size - static_cast<std::size_t>(y), static_cast<std::size_t>(y)};
    return RangeResult::kOne;
  }
  // A start at or past the end is unsatisfiable: with size 100, "bytes=100-" gives 416.
  if (!num(a, x) || x >= size) return RangeResult::kUnsatisfiable;
  std::uint64_t end = size - 1;
  if (!b.empty()) {
    if (!num(b, y) || y < x) return RangeResult::kUnsatisfiable;
    // The end is clamped to the last byte: with size 100, "bytes=10-999" gives start 10 and length
    // 90.
    end = std::min<std::uint64_t>(y, size - 1);
  }
  out = {static_cast<std::size_t>(x), static_cast<std::size_t>(end - x + 1)};
  return RangeResult::kOne;
}

}  // namespace

std::string Gzip(std::string_view data, GzipLevel level) {
  z_stream zs{};
  const int z_level = level == GzipLevel::kFast ? 4 : Z_DEFAULT_COMPRESSION;
  // A window-bits value of 15 + 16 asks zlib for a gzip header and trailer instead of a raw zlib
  // stream.
  if (deflateInit2(&zs, z_level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  std::string out;
  // The buffer is sized from deflateBound with some slack so that one Z_FINISH call can finish the
  // stream. Any failure returns an empty string, while a successful run always yields at least the
  // gzip header.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // total_out is read before deflateEnd, which frees the stream state.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return {};
  return out;
}

// Returns nullopt if PercentDecode fails. The segment views point into *decoded, which lives until
// out is built. For example, "/a//b/./../c" becomes "/a/c".
std::optional<std::string> CleanURLPath(std::string_view raw_path) {
  auto decoded = PercentDecode(raw_path, false);
  if (!decoded) return std::nullopt;
  std::vector<std::string_view> parts;
  std::string_view p = *decoded;
  while (!p.empty()) {
    std::size_t slash = p.find('/');
    std::string_view seg = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." at the root is dropped, so "/../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : parts) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

const StaticFiles& StaticFiles::Embedded() {
  // A function-local static is built once, on the first call, and its initialisation is
  // thread-safe.
  static const StaticFiles files;
  return files;
}

StaticFiles::StaticFiles() {
  for (std::size_t i = 0; i < kEmbeddedCount; ++i) {
    const EmbeddedFile& e = kEmbeddedFiles[i];
    // f.data points at the embedded bytes without copying them. If two entries share a path, the
    // later one overwrites the earlier.
    StaticFile& f = files_[e.path];
    f.path = e.path;
    f.data = std::string_view(reinterpret_cast<const char*>(e.data), e.size);
    f.content_type = std::string(contentTypeFor(f.path));
    f.etag = etagOf(f.data);
  }
}

const StaticFile* StaticFiles::Find(std::string_view path) const {
  auto it = files_.find(std::string(path));
  return it == files_.end() ? nullptr : &it->second;
}

void StaticFiles::Serve(Context& c, const StaticFile& f) const {
  Response& r = c.res;
  r.headers.Set("Content-Type", f.content_type);
  r.headers.Set("Accept-Ranges", "bytes");
  // These headers are set before the checks so that a 304 still carries the ETag. Content-Type is
  // then removed from that reply.
  r.headers.Set("ETag", f.etag);
  std::string_view inm = c.req.headers.Get("If-None-Match");
  if (!inm.empty() && etagMatches(inm, f.etag)) {
    r.status = 304;
    r.headers.Remove("Content-Type");
    r.SetBody({});
    return;
  }
  std::string_view range = c.req.headers.Get("Range");
  std::string_view if_range = c.req.headers.Get("If-Range");
  // A Range header is honoured only without If-Range, or when If-Range equals the current tag.
  // Otherwise the whole file is sent.
  if (!range.empty() && (if_range.empty() || if_range == f.etag)) {
    Range rg;
    switch (parseRange(range, f.data.size(), rg)) {
      case RangeResult::kOne:
        r.status = 206;
        // For start 10, length 90 and size 100, this writes "bytes 10-99/100".
        r.headers.Set("Content-Range", "bytes " + std::to_string(rg.start) + "-" +
                                           std::to_string(rg.start + rg.length - 1) + "/" +
                                           std::to_string(f.data.size()));
        r.SetKept(f.data.substr(rg.start, rg.length), nullptr);
        return;
      case RangeResult::kUnsatisfiable:
        r.status = 416;
        r.headers.Set("Content-Range", "bytes */" + std::to_string(f.data.size()));
        r.SetBody({});
        return;
      case RangeResult::kNone:
        break;
    }
  }
  r.status = 200;
  r.SetKept(f.data, nullptr);  // embedded: lives as long as the program
  // Only the full 200 reply records the file in the context; the 206, 304 and 416 paths leave it
  // unset.
  c.static_file = &f;
}

void StaticFiles::ServeWhole(Context& c, const StaticFile& f) const {
  Response& r = c.res;
  r.headers.Set("Content-Type", f.content_type);
  // Unlike Serve, this sends no ETag or Accept-Ranges header and sets Cache-Control: no-cache.
  r.headers.Set("Cache-Control", "no-cache");
  r.status = 200;
  r.SetKept(f.data, nullptr);
  c.static_file = &f;
}

}  // namespace httpapi
