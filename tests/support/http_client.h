// A small blocking HTTP/1.1 client for tests against a server on loopback:
// one request per connection ("Connection: close").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpReply {
  int status = 0;  // 0 when the exchange failed
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(const std::string& name) const;  // case-insensitive; "" when absent
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;  // Host is added unless given
  std::string body;
};

HttpReply Http(std::uint16_t port, const HttpRequest& req, const std::string& host = "127.0.0.1");
inline HttpReply Get(std::uint16_t port, const std::string& target) {
  HttpRequest r;
  r.target = target;
  return Http(port, r);
}

// One raw connection to 127.0.0.1:port for tests that send requests in
// pieces, keep connections open or stall on purpose.
class RawConn {
 public:
  explicit RawConn(std::uint16_t port);
  ~RawConn();
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return fd_ >= 0; }
  // False when the bytes could not all be sent (the peer closed or reset).
  bool Send(std::string_view bytes);
  // One reply with a Content-Length body (status 0 when the connection ended
  // or the time ran out first). Bytes after it are kept for the next call.
  HttpReply ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the peer to close (end of stream or reset) and returns what it
  // sent before; nullopt when the connection is still open after `timeout`.
  std::optional<std::string> WaitClosed(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string in_;
};

// gunzip of a body; empty on failure.
std::string Gunzip(const std::string& data);

// A loopback port that was free a moment ago.
int FreePort();

}  // namespace testsupport
