// The request/response vocabulary of the HTTP layer, kept free of the network
// library so that handlers and their tests compile quickly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json.h"

namespace httpapi {

// Header names are compared case-insensitively.
struct Headers {
  std::vector<std::pair<std::string, std::string>> items;

  std::string_view Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  void Set(std::string name, std::string value);  // replaces
  void Add(std::string name, std::string value);
  void Remove(std::string_view name);
};

struct Request {
  std::string method;       // "GET", ...
  std::string target;       // as sent: path and query
  std::string raw_path;     // target without the query, still percent-encoded
  std::string raw_query;    // after "?", without it
  Headers headers;
  std::string body;
  std::string remote_host;  // peer address without the port
  std::string remote_port;

  // The first value of a query parameter, percent-decoded; nullopt when absent.
  std::optional<std::string> Query(std::string_view name) const;
  std::string QueryOr(std::string_view name, std::string_view fallback = "") const;
};

class StreamTarget;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // A body kept elsewhere (a reply reused while its snapshot stays current, an
  // embedded file or its gzip copy) and sent without a copy. When set, it is
  // the reply's body and `body` is empty; `kept_owner` holds its bytes alive
  // (null for bytes that live as long as the program).
  std::string_view kept;
  std::shared_ptr<const void> kept_owner;

  void SetKept(std::string_view bytes, std::shared_ptr<const void> owner) {
    body.clear();
    kept = bytes;
    kept_owner = std::move(owner);
  }
  void SetBody(std::string bytes) {
    body = std::move(bytes);
    kept = {};
    kept_owner.reset();
  }
  bool HasKept() const { return kept.data() != nullptr; }
  std::string_view Body() const { return HasKept() ? kept : std::string_view(body); }
  // Set by handlers that keep the connection for a long-lived stream (server-
  // sent events, WebSocket): after the handler returns, the server hands the
  // connection over to this function, which runs on a thread of its own.
  std::function<void(StreamTarget&)> stream;
};

// A parsed path parameter list (":id" -> value).
using Params = std::vector<std::pair<std::string, std::string>>;

struct StaticFile;

// A reply body kept for reuse (for example for as long as the session
// snapshot it was built from stays current), with its gzip copy made once.
struct SharedBody {
  std::string body;
  mutable std::once_flag gzip_once;
  mutable std::string gzipped;
  mutable std::once_flag packed_once;
  mutable std::string packed;  // the body as ASCII JSON, gzipped
};

struct Context {
  Request req;
  Response res;
  Params params;
  std::string route;  // the matched route pattern, empty when none
  std::string error;  // an error text for the access log
  bool pretty = false;
  // The embedded file whose whole content is the body, if any (its gzip copy
  // is made once and reused).
  const StaticFile* static_file = nullptr;
  // A reused body whose bytes are the reply's body (its gzip copy is reused too).
  std::shared_ptr<const SharedBody> shared_body;

  std::string_view Param(std::string_view name) const;

  // A JSON reply through the one writer (indented with ?pretty).
  template <class T>
  void JSON(int status, const T& value) {
    model::JsonWriter w(pretty);
    WriteJSON(w, value);
    SetJSONBody(status, std::move(w).Finish());
  }
  void SetJSONBody(int status, std::string body);
  // {"error": msg}, the form of every handler failure.
  void Error(int status, std::string_view msg);
  // {"message": <status text>}, the form of framework failures.
  void FrameworkError(int status);
  void NoContent() {
    res.status = 204;
    res.SetBody({});
  }
};

using Handler = std::function<void(Context&)>;

std::string_view StatusText(int status);

// Percent-decoding of a path segment or query component ("+" is a space in
// queries only). Returns nullopt for a malformed escape.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space);

// Body binding: an empty body binds the empty object; otherwise the content
// type, up to any ";", must be exactly application/json. Returns the JSON
// text to decode, or nullopt for a binding failure.
std::optional<std::string_view> BindJSON(const Request& req);

}  // namespace httpapi
