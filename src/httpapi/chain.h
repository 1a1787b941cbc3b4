// What every request passes through, in this order on the way in (and the
// reverse on the way out): request id, access log, exception recovery, host
// check, gzip, activity stamp, then the static stage, which serves embedded
// files and otherwise hands the request to its route (unmatched paths get the
// UI's index.html, since they are the UI's own routes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "httpapi/api.h"
#include "httpapi/http.h"
#include "httpapi/router.h"

namespace httpapi {

class Chain {
 public:
  explicit Chain(const Deps& deps);

  // Runs one request to its response. Never throws.
  void Handle(Context& c);

  // Nanoseconds since the epoch of the latest request's start (idle watch).
  std::int64_t LastActivity() const { return activity_.load(std::memory_order_relaxed); }
  bool IdleWatchEnabled() const { return idle_enabled_; }
  API& api() { return *api_; }
  const API& api() const { return *api_; }

  // Whether a Host header may reach this server (DNS-rebinding guard).
  static bool HostAllowed(std::string_view host_header, std::string_view listen_host);

 private:
  void recover(Context& c);
  void inner(Context& c);
  void serveStaticOrRoute(Context& c);

  const Deps deps_;
  const bool idle_enabled_;
  std::unique_ptr<API> api_;
  Router router_;
  std::atomic<std::int64_t> activity_{0};
};

// One access-log line (JSON) for a finished request.
std::string AccessLogLine(const Context& c, std::int64_t start_unix_ns, std::int64_t latency_ns,
                          std::size_t bytes_out);

// 32 letters from the kernel's random source.
std::string NewRequestID();

}  // namespace httpapi
