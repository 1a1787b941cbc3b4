// Live conversations: sending messages, the event stream (server-sent events
// bound to one conversation), the WebSocket bound to the session across
// conversations, and the small controls.
//
// Each stream runs on a thread of its own once its route has answered, owned
// by the server, which asks it to stop when it shuts down. The event stream
// writes synchronously and polls the socket to notice a client that went away;
// a stop shuts its socket down. The WebSocket runs on a private io_context on
// that thread: one strand does all reads, writes, pings and frame deliveries,
// so the protocol object is never used from two threads; a stop closes it
// with a close frame.
#include "httpapi/api.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <stop_token>

#include "conversation/conversation.h"
#include "httpapi/json_body.h"
#include "httpapi/stream_target.h"
#include "scanner/store.h"

namespace httpapi {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kWriteDeadline = std::chrono::seconds(10);

// The permission modes a conversation may run in; anything else is "default".
constexpr std::string_view kModes[] = {"plan", "default", "acceptEdits", "bypassPermissions",
                                       "dontAsk"};

std::string_view allowedMode(std::string_view m) {
  for (std::string_view ok : kModes) {
    if (ok == m) return ok;
  }
  return "default";
}

struct StateReply {
  std::string state;
};

void WriteJSON(model::JsonWriter& w, const StateReply& r) {
  w.BeginObject();
  w.Key("state");
  w.String(r.state);
  w.EndObject();
}

struct OkTrue {};

void WriteJSON(model::JsonWriter& w, const OkTrue&) {
  w.BeginObject();
  w.Key("ok");
  w.Bool(true);
  w.EndObject();
}

// The host of an Origin header ("http://Host:port" -> "Host:port").
std::string_view originHost(std::string_view origin) {
  std::size_t scheme = origin.find("://");
  if (scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  std::size_t slash = origin.find('/');
  return origin.substr(0, slash);
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// True once the peer closed its side or the connection broke.
bool peerGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
  char buf[512];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Server-sent events for one conversation: every frame but "raw", as
// "data: <json>\n\n", chunk-encoded.
void runEventStream(StreamTarget& t, conversation::Subscription sub, std::string request_id) {
  int fd = t.socket().native_handle();
  // Shutting the socket down ends a blocked write at once, and the next wait
  // for a frame sees the connection gone. The socket is closed only after
  // this function returns, when the callback can no longer run.
  std::stop_callback on_stop(t.stop_token(), [fd] { ::shutdown(fd, SHUT_RDWR); });
  timeval tv{static_cast<time_t>(kWriteDeadline.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
      "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\nX-Request-Id: " +
      request_id + "\r\n\r\n";
  bool ok = sendAll(fd, head);
  while (ok) {
    auto waited = sub.queue->PopFor(std::chrono::milliseconds(500));
    if (!waited.ready) {
      if (peerGone(fd)) break;
      continue;
    }
    if (!waited.frame) {
      // The conversation ended: finish the chunked body.
      sendAll(fd, "0\r\n\r\n");
      break;
    }
    const conversation::Frame& f = *waited.frame;
    if (f.kind == "raw") continue;
    auto json = conversation::EncodeFrame(f);
    if (!json) continue;
    std::string event = "data: " + *json + "\n\n";
    char size[32];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", event.size());
    ok = sendAll(fd, std::string_view(size, static_cast<std::size_t>(n))) && sendAll(fd, event) &&
         sendAll(fd, "\r\n");
  }
  sub.cancel();
}

// One WebSocket connection after its handshake, all on one private
// io_context run by the connection's own thread. The frames are written here
// rather than through the protocol library so that every frame waiting in
// the subscription goes out in one write: a live conversation can produce
// thousands of small frames a second, and one system call per frame and
// client would cost more than everything else together.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(asio::io_context& ioc, tcp::socket socket, conversation::Subscription sub,
            std::chrono::milliseconds ping_period)
      : ioc_(ioc), socket_(std::move(socket)), ping_(ioc), deadline_(ioc), sub_(std::move(sub)),
        ping_period_(ping_period) {}

  // Answers the handshake, then serves the connection on ioc_.
  void Run(const beast::http::request<beast::http::string_body>& req) {
    {
      websocket::stream<tcp::socket&> handshake(socket_);
      handshake.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
        res.set(beast::http::field::server, "ledgerlight");
      }));
      beast::error_code ec;
      handshake.accept(req, ec);
      if (ec) {
        sub_.cancel();
        return;
      }
    }
    auto self = shared_from_this();
    sub_.queue->SetNotify([weak = std::weak_ptr<WsSession>(self), &ioc = ioc_] {
      if (auto s = weak.lock()) asio::post(ioc, [s] { s->drain(); });
    });
    read();
    schedulePing();
    drain();
  }

  // Ends the connection with a close frame after what is being written. A
  // write in flight gets a second at most, so that a client that does not
  // read cannot hold up the server's shutdown. Runs on ioc_.
  void Stop() {
    if (done_) return;
    closing_ = true;
    if (!writing_) return pump();
    const std::uint64_t seq = write_seq_;
    deadline_.expires_after(std::chrono::seconds(1));
    deadline_.async_wait([self = shared_from_this(), seq](beast::error_code ec) {
      if (!ec && self->writing_ && self->write_seq_ == seq) self->finish();
    });
  }

 private:
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  static constexpr std::size_t kMaxClientFrame = 1 << 20;

  // ---- Reading: client messages are read and discarded; pings are answered.

  void read() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](
                                                      beast::error_code ec, std::size_t n) {
      if (ec) return self->finish();
      self->in_.append(self->chunk_.data(), n);
      if (!self->parseFrames()) return self->finish();
      if (!self->done_) self->read();
    });
  }

  // Consumes the complete frames in in_; false on a protocol error.
  bool parseFrames() {
    for (;;) {
      if (in_.size() < 2) return true;
      const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
      const unsigned opcode = p[0] & 0x0F;
      if ((p[1] & 0x80) == 0) return false;  // clients must mask their frames
      std::uint64_t len = p[1] & 0x7F;
      std::size_t head = 2;
      if (len == 126) {
        if (in_.size() < 4) return true;
        len = (std::uint64_t{p[2]} << 8) | p[3];
        head = 4;
      } else if (len == 127) {
        if (in_.size() < 10) return true;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
        head = 10;
      }
      if (len > kMaxClientFrame) return false;
      if (in_.size() < head + 4 + len) return true;
      const unsigned char* mask = p + head;
      std::string payload(in_.data() + head + 4, static_cast<std::size_t>(len));
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= static_cast<char>(mask[i % 4]);
      in_.erase(0, head + 4 + static_cast<std::size_t>(len));
      if (opcode == 0x9) {  // ping: answer with the same payload
        if (payload.size() > 125) return false;
        enqueueControl(0xA, payload);
      } else if (opcode == 0x8) {  // close: answer and end
        closing_ = true;
        pump();
        return true;
      }
    }
  }

  // ---- Writing.

  static void appendFrame(std::string& out, unsigned opcode, std::string_view payload) {
    out += static_cast<char>(0x80 | opcode);
    const std::size_t n = payload.size();
    if (n < 126) {
      out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
      out += static_cast<char>(126);
      out += static_cast<char>(n >> 8);
      out += static_cast<char>(n & 0xFF);
    } else {
      out += static_cast<char>(127);
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    out += payload;
  }

  void enqueueControl(unsigned opcode, std::string_view payload) {
    appendFrame(pending_, opcode, payload);
    pump();
  }

  void schedulePing() {
    ping_.expires_after(ping_period_);
    ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->done_) return;
      self->enqueueControl(0x9, {});
      self->schedulePing();
    });
  }

  // Takes what the subscription holds, up to one batch; the end of the
  // queue becomes a close. A client that does not read leaves the rest in
  // its bounded subscription queue, which then drops frames for it alone.
  void drain() {
    if (done_) return;
    while (!closing_ && pending_.size() < kBatchBytes) {
      auto w = sub_.queue->PopFor(std::chrono::milliseconds(0));
      if (!w.ready) break;
      if (!w.frame) {
        closing_ = true;
        break;
      }
      if (auto json = conversation::EncodeFrame(*w.frame)) appendFrame(pending_, 0x1, *json);
    }
    pump();
  }

  void pump() {
    if (writing_ || done_) return;
    if (pending_.empty()) {
      if (closing_ && !close_sent_) {
        close_sent_ = true;
        appendFrame(pending_, 0x8, std::string_view("\x03\xE8", 2));  // 1000: normal closure
        last_write_ = true;
      } else {
        return;
      }
    }
    writing_ = true;
    sending_.swap(pending_);
    pending_.clear();
    const bool last = last_write_;
    const std::uint64_t seq = ++write_seq_;
    deadline_.expires_after(last ? std::chrono::seconds(1) : kWriteDeadline);
    deadline_.async_wait([self = shared_from_this(), seq](beast::error_code ec) {
      // A write that does not finish within its deadline ends the connection.
      if (!ec && self->writing_ && self->write_seq_ == seq) self->finish();
    });
    asio::async_write(socket_, asio::buffer(sending_),
                      [self = shared_from_this(), last](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        self->deadline_.cancel();
                        if (ec || last) return self->finish();
                        self->drain();
                      });
  }

  void finish() {
    if (done_) return;
    done_ = true;
    ping_.cancel();
    deadline_.cancel();
    sub_.queue->SetNotify(nullptr);
    sub_.cancel();
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  asio::io_context& ioc_;
  tcp::socket socket_;
  asio::steady_timer ping_;
  asio::steady_timer deadline_;
  conversation::Subscription sub_;
  const std::chrono::milliseconds ping_period_;
  std::array<char, 16384> chunk_{};
  std::string in_;
  std::string pending_;  // frames waiting for the next write
  std::string sending_;  // the write in flight
  std::uint64_t write_seq_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool last_write_ = false;
  bool done_ = false;
};

}  // namespace

void API::ConvSend(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  if (!summary) return c.Error(404, "session not found");
  auto body = BindJSON(c.req);
  std::optional<BodyFields> fields;
  if (body) {
    fields = DecodeBody(*body, {{"text", FieldSpec::Kind::kString},
                                {"mode", FieldSpec::Kind::kString},
                                {"model", FieldSpec::Kind::kString},
                                {"turnIndex", FieldSpec::Kind::kInt}});
  }
  auto str = [&](std::string_view k) {
    auto it = fields->strings.find(k);
    return it == fields->strings.end() ? std::string() : it->second;
  };
  if (!fields || str("text").empty()) return c.Error(400, "text required");
  if (deps_.conv == nullptr) return c.Error(500, "conversations are not available");
  auto cwd = conversation::ResolveSessionCWD(summary->file_path);
  if (!cwd) return c.Error(400, "cannot resolve session cwd");
  if (!conversation::CWDExists(*cwd)) return c.Error(400, "workspace not on this machine: " + *cwd);
  conversation::Config cfg;
  cfg.session_id = id;
  cfg.cwd = *cwd;
  cfg.mode = std::string(allowedMode(str("mode")));
  cfg.model = str("model");
  auto conv = deps_.conv->GetOrCreate(cfg);
  deps_.conv->EnsureBridge(id);
  auto turn = fields->ints.find("turnIndex");
  conv->SetTurnIndex(turn == fields->ints.end() ? 0 : turn->second);
  if (auto st = conv->SendMessage(str("text")); !st) return c.Error(500, st.error().message());
  c.JSON(200, StateReply{std::string(conversation::StateName(conv->State()))});
}

void API::ConvStream(Context& c) {
  auto conv = deps_.conv == nullptr ? nullptr : deps_.conv->Get(c.Param("id"));
  if (!conv) return c.Error(404, "no active conversation");
  conversation::Subscription sub = conv->Subscribe();
  std::string request_id(c.res.headers.Get("X-Request-Id"));
  c.res.status = 200;
  c.res.stream = [sub, request_id](StreamTarget& t) { runEventStream(t, sub, request_id); };
}

void API::ConvWS(Context& c) {
  const Headers& h = c.req.headers;
  std::string_view origin = h.Get("Origin");
  if (!origin.empty()) {
    std::string_view want = originHost(origin);
    std::string_view host = h.Get("Host");
    if (want.size() != host.size() || strncasecmp(want.data(), host.data(), host.size()) != 0) {
      return c.FrameworkError(403);
    }
  }
  std::string_view upgrade = h.Get("Upgrade");
  if (strcasecmp(std::string(upgrade).c_str(), "websocket") != 0 ||
      h.Get("Sec-WebSocket-Key").empty()) {
    return c.FrameworkError(400);
  }
  if (deps_.conv == nullptr) return c.FrameworkError(503);
  conversation::Manager* mgr = deps_.conv;
  std::string id(c.Param("id"));
  const auto ping_period = deps_.ws_ping_period;
  c.res.status = 101;  // what the access log shows for the upgrade
  c.res.stream = [mgr, id, ping_period](StreamTarget& t) {
    asio::io_context ioc;
    beast::error_code ec;
    // Move the connection onto this thread's own io_context.
    tcp::socket socket(ioc);
    auto protocol = t.socket().local_endpoint(ec).protocol();
    int fd = t.socket().release(ec);
    if (ec) return;
    socket.assign(protocol, fd, ec);
    if (ec) return;
    auto session = std::make_shared<WsSession>(ioc, std::move(socket),
                                               mgr->SubscribeSession(id), ping_period);
    session->Run(t.request());
    std::stop_callback on_stop(t.stop_token(), [&ioc, weak = std::weak_ptr<WsSession>(session)] {
      asio::post(ioc, [weak] {
        if (auto s = weak.lock()) s->Stop();
      });
    });
    session.reset();
    ioc.run();
  };
}

void API::ConvInterrupt(Context& c) {
  auto conv = deps_.conv == nullptr ? nullptr : deps_.conv->Get(c.Param("id"));
  if (!conv) return c.Error(404, "no active conversation");
  if (auto st = conv->Interrupt(); !st) return c.Error(500, st.error().message());
  c.JSON(200, OkTrue{});
}

void API::ConvStatus(Context& c) {
  auto conv = deps_.conv == nullptr ? nullptr : deps_.conv->Get(c.Param("id"));
  c.JSON(200,
         StateReply{conv ? std::string(conversation::StateName(conv->State())) : "none"});
}

void API::ConvClose(Context& c) {
  if (deps_.conv != nullptr) deps_.conv->Remove(c.Param("id"));
  c.JSON(200, OkTrue{});
}

}  // namespace httpapi
