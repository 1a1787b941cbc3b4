/*
 * Blocking HTTP helpers for tests against a loopback server. Http opens a fresh socket for each
 * request, writes the whole message with Connection: close, reads until the peer ends the stream,
 * then parses the head with parseReply and undoes chunked coding. RawConn keeps one IPv4
 * connection and a receive buffer in_ across calls, so ReadReply and WaitClosed both start from
 * bytes an earlier call received but did not use; ReadReply frames bodies only by Content-Length.
 * Gunzip inflates a gzip body with zlib, and FreePort asks the kernel for an unused loopback port.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <utility>

namespace testsupport {

// Linear scan in stored order, so when a name appears twice the first value wins; the empty result
// for an absent header cannot be told apart from an empty value.
std::string HttpReply::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return {};
}

namespace {

// Status, headers and body of one reply whose head ends at head_end.
HttpReply parseReply(const std::string& head, std::string body) {
  HttpReply out;
  out.body = std::move(body);
  std::size_t line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // The status code starts at offset 9, after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; a
  // status line shorter than 12 bytes leaves status at 0, which callers read as a failed exchange.
  if (status_line.size() >= 12) out.status = std::atoi(status_line.c_str() + 9);
  // A head that is only a status line has no CRLF, so pos starts at the end and no header lines
  // are read.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Only leading spaces are stripped from the value; the name keeps its case and spelling, and
      // lines without a colon are skipped.
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      out.headers.emplace_back(line.substr(0, colon), v);
    }
    // On the last line e is head.size(), so pos passes the end and the loop condition stops it.
    pos = e + 2;
  }
  return out;
}

}  // namespace

// On a failed socket or connect, fd_ stays -1 and connected() reports false; later calls then fail
// at the system call.
RawConn::RawConn(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConn::~RawConn() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConn::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may accept only part of the bytes, so the loop resends the rest; MSG_NOSIGNAL turns a
    // write to a closed peer into a false return instead of SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

HttpReply RawConn::ReadReply(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Re-parses in_ from the start on each pass. A head without Content-Length gives atoll("") = 0,
  // so such a reply is complete as soon as its head is. Example: head_end 40 and length 5 need 49
  // bytes; those 49 are erased and any later bytes stay for the next call.
  auto complete = [&]() -> std::optional<HttpReply> {
    std::size_t head_end = in_.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    HttpReply r = parseReply(in_.substr(0, head_end), {});
    std::size_t len = static_cast<std::size_t>(std::atoll(r.Header("Content-Length").c_str()));
    if (in_.size() < head_end + 4 + len) return std::nullopt;
    r.body = in_.substr(head_end + 4, len);
    in_.erase(0, head_end + 4 + len);
    return r;
  };
  for (;;) {
    if (auto r = complete()) return *r;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Both running out of time here and the end of the stream below return a default reply with
    // status 0, and in_ keeps whatever partial reply arrived.
    if (left.count() <= 0) return {};
    pollfd p{fd_, POLLIN, 0};
    // A poll timeout or interruption just goes round again, so the deadline check above decides
    // when to stop.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return {};
    in_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> RawConn::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Ending the stream or a reset returns everything received, including bytes an earlier
    // ReadReply left in in_, and empties the buffer; a timeout returns nullopt and keeps in_.
    if (n <= 0) return std::exchange(in_, {});
    in_.append(buf, static_cast<std::size_t>(n));
  }
}

HttpReply Http(std::uint16_t port, const HttpRequest& req, const std::string& host) {
  HttpReply out;
  // A host containing ':' is taken as an IPv6 literal, anything else as an IPv4 literal; both must
  // be numeric addresses for inet_pton.
  int fd = ::socket(host.find(':') != std::string::npos ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return out;
  int rc;
  if (host.find(':') != std::string::npos) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0) {
    ::close(fd);
    return out;
  }
  std::string msg = req.method + " " + req.target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [k, v] : req.headers) {
    if (strcasecmp(k.c_str(), "Host") == 0) has_host = true;
    msg += k + ": " + v + "\r\n";
  }
  // Host is added as localhost:port unless the caller supplied one under any letter case.
  if (!has_host) msg += "Host: localhost:" + std::to_string(port) + "\r\n";
  // Connection: close is always appended so that the server ends the stream, which is what ends
  // the read loop below.
  msg += "Connection: close\r\n";
  // POST and PUT always carry a length, so an empty body still sends "Content-Length: 0".
  if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
    msg += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  }
  msg += "\r\n" + req.body;
  for (std::size_t sent = 0; sent < msg.size();) {
    ssize_t n = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return out;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  // There is no time limit here; the loop returns only when the server closes the connection or
  // recv fails.
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return out;
  // The body is everything after the blank line, not cut to Content-Length.
  out = parseReply(raw.substr(0, head_end), raw.substr(head_end + 4));
  std::string te = out.Header("Transfer-Encoding");
  // The match is exact and case-sensitive. Example: "5\r\nhello\r\n0\r\n\r\n" reads size 5, takes
  // "hello", skips its trailing CRLF, and stops at the 0-size chunk.
  if (te == "chunked") {
    std::string decoded;
    std::size_t p = 0;
    while (p < out.body.size()) {
      std::size_t e = out.body.find("\r\n", p);
      if (e == std::string::npos) break;
      std::size_t len = std::stoul(out.body.substr(p, e - p), nullptr, 16);
      if (len == 0) break;
      decoded += out.body.substr(e + 2, len);
      p = e + 2 + len + 2;
    }
    out.body = decoded;
  }
  return out;
}

std::string Gunzip(const std::string& data) {
  z_stream zs{};
  // Window bits 15 plus 16 make zlib expect a gzip header and trailer rather than a raw zlib
  // stream.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return {};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Any error, including Z_BUF_ERROR when the input ends before the stream does, returns an
    // empty string; bytes after the end of the stream are ignored.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return {};
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// Binding to port 0 lets the kernel pick a port, which getsockname reports; the socket is closed
// at once, so another process may take the port before the test binds it.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace testsupport
