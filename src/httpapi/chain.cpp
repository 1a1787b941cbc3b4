#include "httpapi/chain.h"

#include <execinfo.h>
#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>

#include "base/json_text.h"
#include "base/time.h"
#include "httpapi/static_files.h"

namespace httpapi {

namespace {

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Standard output carries the access log and panic reports, one write each.
void writeStdout(const std::string& s) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  const char* p = s.data();
  std::size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The stack of the current thread, at most 4096 bytes.
std::string stackTrace() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n && names != nullptr; ++i) {
    out += names[i];
    out += '\n';
    if (out.size() >= 4096) break;
  }
  std::free(names);
  if (out.size() > 4096) out.resize(4096);
  return out;
}

// A JSON string's inside, for values put into the access-log template: a
// header with a quote must not break the line.
std::string esc(std::string_view s) {
  std::string q;
  model::AppendQuoted(q, s);
  return q.substr(1, q.size() - 2);
}

std::string realIP(const Context& c) {
  std::string_view xff = c.req.headers.Get("X-Forwarded-For");
  if (!xff.empty()) {
    std::string_view first = xff.substr(0, xff.find(','));
    while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
    while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
    return std::string(first);
  }
  std::string_view xri = c.req.headers.Get("X-Real-Ip");
  if (!xri.empty()) return std::string(xri);
  return c.req.remote_host;
}

std::string_view stripPort(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    return close == std::string_view::npos ? host : host.substr(1, close - 1);
  }
  std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(':') == colon) return host.substr(0, colon);
  return host;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool acceptsGzip(const Context& c) {
  return c.req.headers.Get("Accept-Encoding").find("gzip") != std::string_view::npos;
}

// A page may ask for a reply's gzip bytes as they are ("X-Accept-Packed:
// gzip") and inflate them itself: a browser hands a Content-Encoding body to
// the page already inflated, through its own pipe, and for megabytes of JSON
// that hand-over is slower than the inflating. Only replies from the API
// routes are packed, and only successful ones.
bool acceptsPacked(const Context& c) {
  return c.static_file == nullptr && c.res.status == 200 &&
         c.req.headers.Get("X-Accept-Packed").find("gzip") != std::string_view::npos;
}

bool isJSON(const Context& c) { return c.res.headers.Get("Content-Type").starts_with("application/json"); }

// A packed JSON reply is made pure ASCII first (\uXXXX escapes: the same
// JSON): the page turns ASCII bytes into text and parses that text several
// times faster than text with even a few characters beyond ASCII.
std::string gzipBody(std::string_view body, bool ascii_json, GzipLevel level) {
  std::string buf;
  return Gzip(ascii_json ? base::AsciiJSON(body, buf) : body, level);
}

bool isStreamRoute(std::string_view pattern) {
  return pattern.ends_with("/stream") || pattern.ends_with("/ws");
}

}  // namespace

std::string NewRequestID() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Bytes from the kernel's random source, fetched a few kilobytes at a time
  // per thread rather than with one system call per request.
  thread_local unsigned char pool[4096];
  thread_local std::size_t have = 0, used = 0;
  std::string id(32, 'a');
  for (char& ch : id) {
    for (;;) {
      if (used == have) {
        ssize_t n = ::getrandom(pool, sizeof pool, 0);
        have = n > 0 ? static_cast<std::size_t>(n) : 0;
        used = 0;
        if (have == 0) continue;
      }
      unsigned char b = pool[used++];
      // Rejection sampling keeps the letters uniform: 52 * 4 = 208.
      if (b < 208) {
        ch = kLetters[b % 52];
        break;
      }
    }
  }
  return id;
}

std::string AccessLogLine(const Context& c, std::int64_t start_unix_ns, std::int64_t latency_ns,
                          std::size_t bytes_out) {
  std::string_view id = c.req.headers.Get("X-Request-Id");
  if (id.empty()) id = c.res.headers.Get("X-Request-Id");
  std::string_view cl = c.req.headers.Get("Content-Length");
  bool numeric = !cl.empty() && cl.find_first_not_of("0123456789") == std::string_view::npos;
  base::Time start = base::Time::LocalFromUnix(start_unix_ns / 1000000000,
                                               static_cast<std::int32_t>(start_unix_ns % 1000000000));
  std::string line = "{\"time\":\"" + start.RFC3339() + "\",\"id\":\"" + esc(id) +
                     "\",\"remote_ip\":\"" + esc(realIP(c)) + "\",\"host\":\"" +
                     esc(c.req.headers.Get("Host")) + "\",\"method\":\"" + esc(c.req.method) +
                     "\",\"uri\":\"" + esc(c.req.target) + "\",\"user_agent\":\"" +
                     esc(c.req.headers.Get("User-Agent")) + "\",\"status\":" +
                     std::to_string(c.res.status) + ",\"error\":\"" + esc(c.error) +
                     "\",\"latency\":" + std::to_string(latency_ns) + ",\"latency_human\":\"" +
                     esc(base::FormatDuration(latency_ns)) + "\",\"bytes_in\":" +
                     (numeric ? std::string(cl) : std::string("0")) +
                     ",\"bytes_out\":" + std::to_string(bytes_out) + "}\n";
  return line;
}

bool Chain::HostAllowed(std::string_view host_header, std::string_view listen_host) {
  std::string_view listen = stripPort(listen_host);
  if (listen.empty() || listen == "0.0.0.0" || listen == "::") return true;
  if (host_header.empty()) return true;  // not a browser: rebinding needs a Host
  std::string_view host = stripPort(host_header);
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  for (std::string_view ok : {std::string_view("localhost"), std::string_view("127.0.0.1"),
                              std::string_view("::1"), listen}) {
    if (iequal(host, ok)) return true;
  }
  return false;
}

Chain::Chain(const Deps& deps)
    : deps_(deps),
      idle_enabled_(deps.idle_timeout_ns > 0 && static_cast<bool>(deps.shutdown)),
      api_(std::make_unique<API>(deps)) {
  activity_.store(nowNanos());
  api_->Register(router_, idle_enabled_);
}

void Chain::Handle(Context& c) {
  const std::int64_t start = nowNanos();
  // Request id.
  std::string id(c.req.headers.Get("X-Request-Id"));
  if (id.empty()) id = NewRequestID();
  c.res.headers.Set("X-Request-Id", id);

  recover(c);

  // Access log, after the rest of the chain.
  const std::int64_t latency = nowNanos() - start;
  std::size_t bytes_out = c.res.stream ? 0 : c.res.Body().size();
  writeStdout(AccessLogLine(c, start, latency, bytes_out));
}

void Chain::recover(Context& c) {
  std::string what;
  try {
    inner(c);
    return;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  writeStdout("[PANIC RECOVER] " + what + " " + stackTrace() + "\n");
  std::string id(c.res.headers.Get("X-Request-Id"));
  c.res = Response();
  c.res.headers.Set("X-Request-Id", id);
  c.FrameworkError(500);
  c.error = what;
}

void Chain::inner(Context& c) {
  if (!HostAllowed(c.req.headers.Get("Host"), deps_.listen_host)) {
    c.FrameworkError(403);
    return;
  }
  if (idle_enabled_) activity_.store(nowNanos(), std::memory_order_relaxed);
  c.pretty = c.req.Query("pretty").has_value();

  serveStaticOrRoute(c);

  // Gzip on the way out, except for the long-lived stream routes.
  const bool packed = acceptsPacked(c);
  if ((!packed && !acceptsGzip(c)) || isStreamRoute(c.route) || c.res.stream || c.res.Body().empty() ||
      c.res.status == 206 || c.res.status == 304 || c.res.headers.Has("Content-Encoding")) {
    return;
  }
  if (c.static_file != nullptr) {
    // The copy lives with the embedded file, for as long as the program.
    const StaticFile* f = c.static_file;
    std::call_once(f->gzip_once, [f] { f->gzipped = Gzip(f->data); });
    if (f->gzipped.empty()) return;
    c.res.SetKept(f->gzipped, nullptr);
  } else if (c.shared_body && packed) {
    const SharedBody* b = c.shared_body.get();
    const bool json = isJSON(c);
    std::call_once(b->packed_once, [b, json] { b->packed = gzipBody(b->body, json, GzipLevel::kDefault); });
    if (b->packed.empty()) return;
    c.res.SetKept(b->packed, c.shared_body);
  } else if (c.shared_body) {
    const SharedBody* b = c.shared_body.get();
    std::call_once(b->gzip_once, [b] { b->gzipped = Gzip(b->body); });
    if (b->gzipped.empty()) return;
    c.res.SetKept(b->gzipped, c.shared_body);
  } else {
    std::string zipped = gzipBody(c.res.Body(), packed && isJSON(c), GzipLevel::kFast);
    if (zipped.empty()) return;
    c.res.SetBody(std::move(zipped));
  }
  if (packed) {
    std::string type(c.res.headers.Get("Content-Type"));
    c.res.headers.Set("Content-Type", "application/gzip");
    c.res.headers.Set("X-Packed-Type", std::move(type));
  } else {
    c.res.headers.Set("Content-Encoding", "gzip");
  }
  c.res.headers.Add("Vary", "Accept-Encoding, X-Accept-Packed");
}

void Chain::serveStaticOrRoute(Context& c) {
  const StaticFiles& files = StaticFiles::Embedded();
  auto path = CleanURLPath(c.req.raw_path);
  if (!path) {
    c.FrameworkError(500);
    return;
  }
  const StaticFile* f = files.Find(*path);
  if (f == nullptr) {
    f = files.Find(*path == "/" ? "/index.html" : *path + "/index.html");
  }
  if (f != nullptr) {
    files.Serve(c, *f);
    return;
  }
  Router::Match m = router_.Find(c.req.method, c.req.raw_path);
  c.route = m.pattern;
  if (m.status == 405) {
    c.FrameworkError(405);
    return;
  }
  if (m.handler == nullptr) {
    // Not an API route: one of the UI's own pages.
    if (const StaticFile* index = files.Find("/index.html")) {
      files.ServeWhole(c, *index);
    } else {
      c.FrameworkError(404);
    }
    return;
  }
  c.params = std::move(m.params);
  (*m.handler)(c);
}

}  // namespace httpapi
