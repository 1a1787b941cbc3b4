// The network side of the HTTP service on Boost.Beast: an acceptor and
// connections served asynchronously on a pool of I/O threads; each complete
// request is handed to a worker pool, which runs the middleware chain and the
// handler, and its response is written back asynchronously. A stream response
// takes its connection over on a thread of its own.
//
// No client can hold a connection forever: the head, each step of a body and
// the wait between kept-alive requests have deadlines (Deps), and a body over
// kMaxRequestBody is refused before it is read.
//
// Ownership: ServerImpl owns the io_context, the acceptor, the pools, the idle
// watch and the stream threads (asked to stop at Shutdown, joined before the
// server goes away); each Connection is owned by the handlers in flight for it
// (shared_ptr). Locks: mu_ guards the connection registry and the listening
// state, streams_mu_ the stream threads; neither is taken under the other.
#include "httpapi/httpapi.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "base/thread_annotations.h"
#include "conversation/conversation.h"
#include "httpapi/chain.h"
#include "httpapi/internal.h"
#include "httpapi/stream_target.h"

namespace httpapi {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHead = 64u << 10;
// What one connection may hold of bytes read but not yet parsed: a request
// head, or a piece of a body on its way into the parser.
constexpr std::size_t kReadBufferLimit = 256u << 10;
constexpr auto kWriteTimeout = std::chrono::seconds(300);
// After refusing a body, the connection reads and drops what the client still
// sends for a moment before closing, so that the refusal is not lost to a
// reset; never more than this, and never longer than kLingerTime.
constexpr std::size_t kLingerBytes = 1u << 20;
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kHandlerThreads = 16;

class ServerImpl;

// A reply body that is either owned bytes or bytes kept elsewhere (held alive
// by an owner), written as one buffer without a copy.
struct ReplyBody {
  struct value_type {
    std::string owned;
    std::string_view kept;
    std::shared_ptr<const void> owner;
    std::string_view bytes() const { return kept.data() != nullptr ? kept : owned; }
  };

  static std::uint64_t size(const value_type& v) { return v.bytes().size(); }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& v) : v_(v) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (done_) return boost::none;
      done_ = true;
      std::string_view b = v_.bytes();
      if (b.empty()) return boost::none;
      return std::make_pair(const_buffers_type(b.data(), b.size()), false);
    }

   private:
    const value_type& v_;
    bool done_ = false;
  };
};
using Reply = http::response<ReplyBody>;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerImpl& srv) : stream_(std::move(socket)), srv_(srv) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      remote_host_ = ep.address().is_v4() || !ep.address().to_v6().is_v4_mapped()
                         ? ep.address().to_string()
                         : asio::ip::make_address_v4(asio::ip::v4_mapped,
                                                     ep.address().to_v6())
                               .to_string();
      remote_port_ = std::to_string(ep.port());
    }
  }

  // Reads the first request; its head must be complete within the head
  // time-out from now.
  void Start();
  void Close() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->stream_.socket().close(ec);
    });
  }
  bool Busy() const { return busy_.load(); }

 private:
  // A request is read in three steps, each with its own deadline: waiting
  // for its first byte after a reply (keep-alive time-out), its head (head
  // time-out, counted once), its body (body time-out, counted again for
  // every read that makes progress). A missed deadline closes the connection.
  void awaitNext();
  void readHead();
  void readBody();
  void onPart(beast::error_code ec);
  void dispatch();
  void refuseBody();
  void respond(std::shared_ptr<Reply> res, bool keep_alive);
  void onWrite(bool keep_alive, beast::error_code ec, std::size_t);
  void handOver(std::function<void(StreamTarget&)> fn, http::request<http::string_body> req);
  void linger();
  void finish();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kReadBufferLimit};
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Reply> res_;
  ServerImpl& srv_;
  std::string remote_host_;
  std::string remote_port_;
  std::atomic<bool> busy_{false};
  bool linger_ = false;  // after the reply, drain briefly instead of closing
  std::size_t lingered_ = 0;
};

class ServerImpl final : public Server {
 public:
  explicit ServerImpl(Deps deps)
      : deps_(std::move(deps)), chain_(deps_), workers_(kHandlerThreads) {}

  ~ServerImpl() override {
    Shutdown(std::chrono::milliseconds(0));
    if (idle_thread_.joinable()) idle_thread_.join();
    workers_.join();
    // Every stream was asked to stop by Shutdown; wait for them to end while
    // what they report to still exists.
    std::list<StreamThread> streams;
    {
      std::lock_guard lock(streams_mu_);
      streams.swap(streams_);
    }
    streams.clear();
  }

  base::Status ListenAndServe(const std::string& address) override;
  void Shutdown(std::chrono::milliseconds deadline) override;
  std::uint16_t Port() const override { return port_.load(); }
  DetailStats detailStats() const { return chain_.api().detailStats(); }
  bool WaitListening(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return state_ != State::kPending; });
    return state_ == State::kListening;
  }

  Chain& chain() { return chain_; }
  const Deps& deps() const { return deps_; }
  asio::thread_pool& workers() { return workers_; }
  bool stopping() const { return stopping_.load(); }
  void track(const std::shared_ptr<Connection>& c) {
    std::lock_guard lock(mu_);
    conns_.insert(c);
  }
  void untrack(Connection* c) {
    std::lock_guard lock(mu_);
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
      auto sp = it->lock();
      if (!sp || sp.get() == c) {
        conns_.erase(it);
        break;
      }
    }
  }
  void requestStarted() { in_flight_++; }
  void requestDone() {
    if (--in_flight_ == 0) {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    }
  }
  // Runs fn on a thread of the server's own, unless the server is stopping.
  void startStream(std::function<void(StreamTarget&)> fn, tcp::socket socket,
                   http::request<http::string_body> req);

 private:
  void accept();
  void idleWatch();

  enum class State { kPending, kListening, kFailed, kStopped };

  const Deps deps_;
  Chain chain_;
  asio::io_context ioc_;
  std::optional<tcp::acceptor> acceptor_;
  asio::thread_pool workers_;
  std::thread idle_thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> in_flight_{0};
  std::atomic<std::uint16_t> port_{0};

  // One stream handler's thread; `done` is set as its last step, so that
  // finished threads are joined when the next stream starts.
  struct StreamThread {
    std::atomic<bool> done{false};
    std::jthread thread;
  };
  // State below is protected by streams_mu_.
  std::mutex streams_mu_;
  std::list<StreamThread> streams_ LL_GUARDED_BY(streams_mu_);
  bool streams_stopping_ LL_GUARDED_BY(streams_mu_) = false;

  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::kPending;
  std::set<std::weak_ptr<Connection>, std::owner_less<std::weak_ptr<Connection>>> conns_;
};

void Connection::Start() {
  srv_.track(shared_from_this());
  readHead();
}

void Connection::awaitNext() {
  // A pipelined request may already be here.
  if (buffer_.size() > 0) return readHead();
  stream_.expires_after(srv_.deps().keep_alive_timeout);
  stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](
                                                      beast::error_code ec, std::size_t n) {
    if (ec) return self->finish();
    self->buffer_.commit(n);
    self->readHead();
  });
}

void Connection::readHead() {
  parser_.emplace();
  parser_->body_limit(kMaxRequestBody);
  parser_->header_limit(kMaxHead);
  stream_.expires_after(srv_.deps().head_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->onPart(ec);
                          });
}

void Connection::readBody() {
  if (parser_->is_done()) return dispatch();
  stream_.expires_after(srv_.deps().body_timeout);
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          self->onPart(ec);
                        });
}

void Connection::onPart(beast::error_code ec) {
  // A declared length over the limit fails with the head; a chunked body as
  // soon as its chunk sizes add up to more. Either way nothing more is read.
  if (ec == http::error::body_limit) return refuseBody();
  if (ec) return finish();
  readBody();
}

void Connection::refuseBody() {
  auto res = std::make_shared<Reply>(http::status::payload_too_large, 11);
  res->set(http::field::content_type, "application/json");
  res->set(http::field::connection, "close");
  res->body().owned = "{\"message\":\"Request Entity Too Large\"}\n";
  res->prepare_payload();
  linger_ = true;
  respond(res, false);
}

Request toRequest(const http::request<http::string_body>& in, const std::string& host,
                  const std::string& port) {
  Request r;
  r.method = std::string(in.method_string());
  r.target = std::string(in.target());
  std::string_view t = r.target;
  std::size_t q = t.find('?');
  r.raw_path = std::string(t.substr(0, q));
  if (q != std::string_view::npos) r.raw_query = std::string(t.substr(q + 1));
  for (const auto& f : in) {
    r.headers.Add(std::string(f.name_string()), std::string(f.value()));
  }
  r.body = in.body();
  r.remote_host = host;
  r.remote_port = port;
  return r;
}

void Connection::dispatch() {
  if (srv_.stopping()) {
    finish();
    return;
  }
  busy_ = true;
  srv_.requestStarted();
  stream_.expires_never();
  auto req = std::make_shared<http::request<http::string_body>>(parser_->release());
  asio::post(srv_.workers(), [self = shared_from_this(), req] {
    Context c;
    c.req = toRequest(*req, self->remote_host_, self->remote_port_);
    self->srv_.chain().Handle(c);

    if (c.res.stream) {
      asio::post(self->stream_.get_executor(),
                 [self, fn = std::move(c.res.stream), req]() mutable {
                   self->handOver(std::move(fn), std::move(*req));
                 });
      return;
    }
    auto res = std::make_shared<Reply>();
    res->version(req->version());
    res->result(static_cast<unsigned>(c.res.status));
    for (auto& [k, v] : c.res.headers.items) res->insert(k, v);
    bool head = req->method() == http::verb::head;
    bool no_body = head || c.res.status == 204 || c.res.status == 304;
    std::size_t len = c.res.Body().size();
    if (!no_body) {
      res->body().owned = std::move(c.res.body);
      res->body().kept = c.res.kept;
      res->body().owner = std::move(c.res.kept_owner);
    }
    bool keep_alive = req->keep_alive();
    res->keep_alive(keep_alive);
    if (c.res.status != 204 && c.res.status != 304) {
      res->content_length(len);
    }
    asio::post(self->stream_.get_executor(),
               [self, res, keep_alive] { self->respond(res, keep_alive); });
  });
}

void Connection::respond(std::shared_ptr<Reply> res, bool keep_alive) {
  res_ = std::move(res);
  stream_.expires_after(kWriteTimeout);
  http::async_write(stream_, *res_,
                    beast::bind_front_handler(&Connection::onWrite, shared_from_this(),
                                              keep_alive));
}

void Connection::onWrite(bool keep_alive, beast::error_code ec, std::size_t) {
  res_.reset();
  if (busy_.exchange(false)) srv_.requestDone();
  if (!ec && linger_) return linger();
  if (ec || !keep_alive || srv_.stopping()) {
    finish();
    return;
  }
  awaitNext();
}

void Connection::handOver(std::function<void(StreamTarget&)> fn,
                          http::request<http::string_body> req) {
  srv_.untrack(this);
  stream_.expires_never();
  srv_.startStream(std::move(fn), stream_.release_socket(), std::move(req));
  if (busy_.exchange(false)) srv_.requestDone();
}

void ServerImpl::startStream(std::function<void(StreamTarget&)> fn, tcp::socket socket,
                             http::request<http::string_body> req) {
  std::lock_guard lock(streams_mu_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    it = it->done.load() ? streams_.erase(it) : std::next(it);
  }
  // Shutdown has asked every stream to stop already; a new one is not begun
  // (the socket closes with this function).
  if (streams_stopping_) return;
  StreamThread& slot = streams_.emplace_back();
  slot.thread = std::jthread([fn = std::move(fn), socket = std::move(socket), req = std::move(req),
                              done = &slot.done](std::stop_token stop) mutable {
    StreamTarget target(std::move(socket), std::move(req), std::move(stop));
    fn(target);
    beast::error_code ec;
    target.socket().shutdown(tcp::socket::shutdown_both, ec);
    target.socket().close(ec);
    done->store(true);
  });
}

void Connection::linger() {
  if (lingered_ == 0) {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTime);
  }
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](
                                                       beast::error_code ec, std::size_t n) {
    self->lingered_ += n;
    if (ec || self->lingered_ >= kLingerBytes) return self->finish();
    self->linger();
  });
}

void Connection::finish() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.socket().close(ec);
  srv_.untrack(this);
}

struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> splitHostPort(std::string_view addr) {
  if (!addr.empty() && addr.front() == '[') {
    std::size_t close = addr.find(']');
    if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':') {
      return std::nullopt;
    }
    return HostPort{std::string(addr.substr(1, close - 1)), std::string(addr.substr(close + 2))};
  }
  std::size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (addr.substr(0, colon).find(':') != std::string_view::npos) return std::nullopt;
  return HostPort{std::string(addr.substr(0, colon)), std::string(addr.substr(colon + 1))};
}

base::Status ServerImpl::ListenAndServe(const std::string& address) {
  auto fail = [&](std::string msg) -> base::Status {
    {
      std::lock_guard lock(mu_);
      state_ = State::kFailed;
      cv_.notify_all();
    }
    return base::Error::IO(std::move(msg));
  };
  auto hp = splitHostPort(address);
  if (!hp) return fail("listen tcp " + address + ": missing port in address");
  unsigned port = 0;
  {
    auto r = std::from_chars(hp->port.data(), hp->port.data() + hp->port.size(), port);
    if (hp->port.empty() || r.ec != std::errc() || r.ptr != hp->port.data() + hp->port.size() ||
        port > 65535) {
      return fail("listen tcp: address " + address + ": invalid port");
    }
  }
  tcp::endpoint ep;
  beast::error_code ec;
  if (hp->host.empty()) {
    ep = tcp::endpoint(tcp::v6(), static_cast<std::uint16_t>(port));
  } else {
    tcp::resolver resolver(ioc_);
    auto results = resolver.resolve(hp->host, hp->port, tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) {
      return fail("listen tcp: lookup " + hp->host + ": " + (ec ? ec.message() : "no address"));
    }
    // Like the usual resolver preference for listening: IPv4 first.
    ep = results.begin()->endpoint();
    for (const auto& r : results) {
      if (r.endpoint().address().is_v4()) {
        ep = r.endpoint();
        break;
      }
    }
  }
  acceptor_.emplace(ioc_);
  const char* step = "socket";
  acceptor_->open(ep.protocol(), ec);
  if (!ec && ep.protocol() == tcp::v6() && hp->host.empty()) {
    acceptor_->set_option(asio::ip::v6_only(false), ec);
    ec.clear();
  }
  if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) step = "bind", acceptor_->bind(ep, ec);
  if (!ec) step = "listen", acceptor_->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // The system's wording, in lower case: "bind: address already in use".
    std::string why = ec.message();
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return fail("listen tcp " + address + ": " + step + ": " + why);
  }
  port_ = acceptor_->local_endpoint(ec).port();
  {
    std::lock_guard lock(mu_);
    if (stopping_) return {};
    state_ = State::kListening;
    cv_.notify_all();
  }
  if (chain_.IdleWatchEnabled()) idle_thread_ = std::thread([this] { idleWatch(); });

  accept();
  std::size_t n = base::DefaultWorkers();
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < n; ++i) threads.emplace_back([this] { ioc_.run(); });
  ioc_.run();
  for (auto& t : threads) t.join();
  return {};
}

void ServerImpl::accept() {
  acceptor_->async_accept(asio::make_strand(ioc_), [this](beast::error_code ec,
                                                          tcp::socket socket) {
    if (ec) {
      if (stopping_ || ec == asio::error::operation_aborted) return;
    } else {
      std::make_shared<Connection>(std::move(socket), *this)->Start();
    }
    if (!stopping_) accept();
  });
}

void ServerImpl::Shutdown(std::chrono::milliseconds deadline) {
  if (stopping_.exchange(true)) return;
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::vector<std::shared_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    if (state_ == State::kPending) state_ = State::kStopped;
    cv_.notify_all();
    for (auto& w : conns_) {
      if (auto c = w.lock(); c && !c->Busy()) idle.push_back(c);
    }
  }
  asio::post(ioc_, [this] {
    beast::error_code ec;
    if (acceptor_) acceptor_->close(ec);
  });
  for (auto& c : idle) c->Close();
  {
    std::lock_guard lock(streams_mu_);
    streams_stopping_ = true;
    for (StreamThread& s : streams_) s.thread.request_stop();
  }
  {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, until, [&] { return in_flight_.load() == 0; });
  }
  ioc_.stop();
}

void ServerImpl::idleWatch() {
  const auto timeout = deps_.idle_timeout_ns;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, deps_.idle_tick, [&] { return stopping_.load(); })) return;
    }
    std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    if (now - chain_.LastActivity() > timeout &&
        (deps_.conv == nullptr || deps_.conv->ActiveCount() == 0)) {
      deps_.shutdown();
      return;
    }
  }
}

}  // namespace

std::unique_ptr<Server> NewServer(Deps deps) { return std::make_unique<ServerImpl>(std::move(deps)); }

DetailStats GetDetailStats(const Server& server) {
  return dynamic_cast<const ServerImpl&>(server).detailStats();
}

}  // namespace httpapi
