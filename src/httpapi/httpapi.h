// The HTTP service: a JSON API under /api and the embedded single-page UI,
// with the middleware every request passes (host check, request id, access
// log, exception recovery, gzip, activity stamp) and the optional idle watch.
//
// Thread contract: the server runs network I/O on a pool of max(logical
// processors, 2) threads and handlers on a separate worker pool, so a slow
// handler never stalls the I/O of other connections; long-lived streams get a
// thread of their own. NewServer's collaborators must outlive the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace scanner {
class Store;
}
namespace aggregate {
class Aggregator;
}
namespace annotations {
class Store;
}
namespace telemetry {
class Forwarder;
}
namespace conversation {
class Manager;
}
namespace scancache {
class Cache;
}

namespace httpapi {

struct Deps {
  scanner::Store* store = nullptr;
  aggregate::Aggregator* agg = nullptr;
  annotations::Store* anns = nullptr;
  conversation::Manager* conv = nullptr;  // live conversations (may be absent in tests)
  // The scan cache, for the message search; absent when it could not be
  // opened (the search then answers 503).
  scancache::Cache* cache = nullptr;
  std::string dir;                        // the projects folder
  std::string data_dir;                   // the per-user data folder; empty: appdir::Dir()
  std::int64_t idle_timeout_ns = 0;
  std::function<void()> shutdown;  // may be empty
  telemetry::Forwarder* telemetry = nullptr;
  // The -host option: requests must name the loopback or this host unless it
  // is a wildcard address (then any Host is accepted).
  std::string listen_host = "localhost";
  // The idle watch's period and the WebSocket ping period (tests shorten them).
  std::chrono::milliseconds idle_tick{10000};
  std::chrono::milliseconds ws_ping_period{30000};
  // Stalled clients are closed: a request head must be complete within
  // head_timeout of the connection's start (or of the first byte of a later
  // request); every read of a body must make progress within body_timeout; a
  // kept-alive connection may wait keep_alive_timeout after a reply for its
  // next request. Streams handed over (events, WebSocket) keep their own rules.
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds body_timeout{30000};
  std::chrono::milliseconds keep_alive_timeout{30000};
  // A slice request reads a transcript not yet seen in passes of this many
  // bytes, only until the slice's turns are whole (tests shorten it).
  std::int64_t slice_read_step = 4 << 20;
  // For tests: called with the session id at the start of every full parse
  // of a session's detail, on the request's thread, with that session's
  // cache entry locked (and no other lock held).
  std::function<void(const std::string& id)> on_full_parse;
};

// The largest request body the server reads; a longer one (declared or sent
// chunked) is answered 413 and the connection closed without reading it.
inline constexpr std::size_t kMaxRequestBody = 1u << 20;

class Server {
 public:
  virtual ~Server() = default;

  // Binds the address ("host:port", "[v6]:port" or ":port") and serves until
  // Shutdown. Returns an error when it cannot listen or serving fails; a
  // graceful shutdown returns success.
  virtual base::Status ListenAndServe(const std::string& address) = 0;

  // Stops accepting, lets running requests finish until the deadline, then
  // closes every connection. Safe to call from any thread, more than once.
  virtual void Shutdown(std::chrono::milliseconds deadline) = 0;

  // The bound port once listening (0 before); for tests that bind port 0.
  virtual std::uint16_t Port() const = 0;
  // Blocks until the server listens or failed to; returns whether it listens.
  virtual bool WaitListening(std::chrono::milliseconds timeout) = 0;
};

// Builds the server: middleware, the route table, the idle watch (when
// idle_timeout_ns > 0 and a shutdown callable is given) and the static stage.
std::unique_ptr<Server> NewServer(Deps deps);

}  // namespace httpapi
