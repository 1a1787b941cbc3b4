// Live conversations: sending messages, the event stream (server-sent events
// bound to one conversation), the WebSocket bound to the session across
// conversations, and the small controls.
//
// Each stream runs on a thread of its own once its route has answered. The
// event stream writes synchronously and polls the socket to notice a client
// that went away. The WebSocket runs on a private io_context on that thread:
// one strand does all reads, writes, pings and frame deliveries, so the
// protocol object is never used from two threads.
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <unordered_set>

#include "conversation/conversation.h"
#include "httpapi/api.h"
#include "httpapi/json_body.h"
#include "httpapi/stream_target.h"
#include "scanner/index.h"

namespace httpapi {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kPingPeriod = std::chrono::seconds(30);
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
    if (f.Kind == "raw") continue;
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

// One WebSocket connection, all on one strand of a private io_context.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(asio::io_context& ioc, tcp::socket socket, conversation::Subscription sub)
      : ioc_(ioc), ws_(std::move(socket)), ping_(ioc), sub_(std::move(sub)) {}

  void Run(const beast::http::request<beast::http::string_body>& req) {
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(beast::http::field::server, "ledgerlight");
    }));
    beast::error_code ec;
    ws_.accept(req, ec);
    if (ec) {
      sub_.cancel();
      return;
    }
    websocket::stream_base::timeout opt{};
    opt.handshake_timeout = std::chrono::seconds(10);
    opt.idle_timeout = websocket::stream_base::none();
    opt.keep_alive_pings = false;
    ws_.set_option(opt);
    auto self = shared_from_this();
    sub_.queue->SetNotify([weak = std::weak_ptr<WsSession>(self), &ioc = ioc_] {
      if (auto s = weak.lock()) asio::post(ioc, [s] { s->drain(); });
    });
    read();
    schedulePing();
    drain();
  }

 private:
  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      self->in_.consume(self->in_.size());
      self->read();
    });
  }

  void schedulePing() {
    ping_.expires_after(kPingPeriod);
    ping_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->done_) return;
      self->outbox_.push_back(Out{true, {}});
      self->pump();
      self->schedulePing();
    });
  }

  // Takes what the subscription holds; the end of the queue becomes a close.
  void drain() {
    if (done_ || closing_) return;
    for (;;) {
      auto w = sub_.queue->PopFor(std::chrono::milliseconds(0));
      if (!w.ready) break;
      if (!w.frame) {
        closing_ = true;
        break;
      }
      if (auto json = conversation::EncodeFrame(*w.frame)) outbox_.push_back(Out{false, *json});
    }
    pump();
  }

  void pump() {
    if (writing_ || done_) return;
    if (outbox_.empty()) {
      if (closing_) {
        writing_ = true;
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(1));
        ws_.async_close(websocket::close_code::normal,
                        [self = shared_from_this()](beast::error_code) { self->finish(); });
      }
      return;
    }
    writing_ = true;
    Out out = std::move(outbox_.front());
    outbox_.pop_front();
    auto self = shared_from_this();
    deadline();
    if (out.ping) {
      ws_.async_ping({}, [self](beast::error_code ec) { self->afterWrite(ec); });
    } else {
      current_ = std::move(out.text);
      ws_.text(true);
      ws_.async_write(asio::buffer(current_),
                      [self](beast::error_code ec, std::size_t) { self->afterWrite(ec); });
    }
  }

  void afterWrite(beast::error_code ec) {
    writing_ = false;
    write_deadline_.reset();
    if (ec) return finish();
    pump();
  }

  // A write that does not finish within the deadline ends the connection.
  void deadline() {
    write_deadline_ = std::make_shared<asio::steady_timer>(ioc_);
    write_deadline_->expires_after(kWriteDeadline);
    write_deadline_->async_wait(
        [self = shared_from_this(), t = write_deadline_](beast::error_code ec) {
          if (!ec && self->write_deadline_ == t) self->finish();
        });
  }

  void finish() {
    if (done_) return;
    done_ = true;
    ping_.cancel();
    if (write_deadline_) write_deadline_->cancel();
    sub_.queue->SetNotify(nullptr);
    sub_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  struct Out {
    bool ping = false;
    std::string text;
  };

  asio::io_context& ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer ping_;
  conversation::Subscription sub_;
  beast::flat_buffer in_;
  std::deque<Out> outbox_;
  std::string current_;
  std::shared_ptr<asio::steady_timer> write_deadline_;
  bool writing_ = false;
  bool closing_ = false;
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
  auto cwd = conversation::ResolveSessionCWD(summary->FilePath);
  if (!cwd) return c.Error(400, "cannot resolve session cwd");
  if (!conversation::CWDExists(*cwd)) return c.Error(400, "workspace not on this machine: " + *cwd);
  conversation::Config cfg;
  cfg.SessionID = id;
  cfg.CWD = *cwd;
  cfg.Mode = std::string(allowedMode(str("mode")));
  cfg.Model = str("model");
  auto conv = deps_.conv->GetOrCreate(cfg);
  deps_.conv->EnsureBridge(id);
  auto turn = fields->ints.find("turnIndex");
  conv->SetTurnIndex(turn == fields->ints.end() ? 0 : turn->second);
  if (auto st = conv->SendMessage(str("text")); !st) return c.Error(500, st.error().message());
  c.JSON(200, StateReply{conv->State()});
}

void API::ConvStream(Context& c) {
  auto conv = deps_.conv == nullptr ? nullptr : deps_.conv->Get(c.Param("id"));
  if (!conv) return c.Error(404, "no active conversation");
  conversation::Subscription sub = conv->Subscribe();
  std::string request_id(c.res.headers.Get("X-Request-Id"));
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
  c.res.stream = [mgr, id](StreamTarget& t) {
    asio::io_context ioc;
    beast::error_code ec;
    // Move the connection onto this thread's own io_context.
    tcp::socket socket(ioc);
    auto protocol = t.socket().local_endpoint(ec).protocol();
    int fd = t.socket().release(ec);
    if (ec) return;
    socket.assign(protocol, fd, ec);
    if (ec) return;
    auto session =
        std::make_shared<WsSession>(ioc, std::move(socket), mgr->SubscribeSession(id));
    session->Run(t.request());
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
  c.JSON(200, StateReply{conv ? conv->State() : "none"});
}

void API::ConvClose(Context& c) {
  if (deps_.conv != nullptr) deps_.conv->Remove(c.Param("id"));
  c.JSON(200, OkTrue{});
}

}  // namespace httpapi
