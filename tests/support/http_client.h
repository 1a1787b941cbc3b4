// A small blocking HTTP/1.1 client for tests against a server on loopback:
// one request per connection ("Connection: close").
#pragma once

#include <cstdint>
#include <string>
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

// gunzip of a body; empty on failure.
std::string Gunzip(const std::string& data);

}  // namespace testsupport
