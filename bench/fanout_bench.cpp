// Fan-out of a live conversation's frames: a fake child writes N stream
// lines while 10 WebSocket clients and 1 event-stream client read, and one
// more WebSocket client never reads. Two rounds: the child writes as fast as
// it can, then in bursts with short pauses (clients that keep up).
//   build/bench/fanout_bench [N]
// Prints per-client counts and rates, the producer's time, the server's
// peak RSS, and one JSON object as the last line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aggregate/aggregate.h"
#include "annotations/annotations.h"
#include "conversation/conversation.h"
#include "httpapi/httpapi.h"
#include "scanner/store.h"
#include "scanner/scanner.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct ClientResult {
  std::size_t frames = 0;
  double first = 0, last = 0;  // seconds since the message was sent
};

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int connectLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A lean WebSocket reader on a blocking socket: large reads, frames parsed in
// place, so that the clients (in this process, on the same cores) cost the
// server as little CPU as possible. Counts raw stream_event frames until the
// "done" frame.
void wsReader(std::uint16_t port, Clock::time_point* t0, std::atomic<int>* connected,
              ClientResult* out) {
  int fd = connectLoopback(port);
  if (fd < 0) return;
  std::string req =
      "GET /api/sessions/s1/ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n";
  ::send(fd, req.data(), req.size(), 0);
  std::string buf;
  std::vector<char> chunk(1 << 18);
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got <= 0) {
      ::close(fd);
      return;
    }
    buf.append(chunk.data(), static_cast<std::size_t>(got));
    head_end = buf.find("\r\n\r\n");
  }
  if (buf.compare(0, 12, "HTTP/1.1 101") != 0) {
    ::close(fd);
    return;
  }
  buf.erase(0, head_end + 4);
  (*connected)++;
  std::size_t pos = 0;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Every complete frame in the buffer.
    for (;;) {
      if (buf.size() - pos < 2) break;
      const auto* b = reinterpret_cast<const unsigned char*>(buf.data() + pos);
      unsigned opcode = b[0] & 0x0F;
      std::uint64_t len = b[1] & 0x7F;
      std::size_t hdr = 2;
      if (len == 126) {
        if (buf.size() - pos < 4) break;
        len = (std::uint64_t{b[2]} << 8) | b[3];
        hdr = 4;
      } else if (len == 127) {
        if (buf.size() - pos < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | b[2 + i];
        hdr = 10;
      }
      if (buf.size() - pos < hdr + len) break;
      std::string_view msg(buf.data() + pos + hdr, static_cast<std::size_t>(len));
      pos += hdr + static_cast<std::size_t>(len);
      if (opcode == 0x8) {
        ::close(fd);
        return;
      }
      if (opcode != 0x1) continue;
      if (msg.find("\"frameKind\":\"raw\"") != std::string_view::npos &&
          msg.find("stream_event") != std::string_view::npos) {
        if (out->frames == 0) out->first = since(*t0);
        out->frames++;
        out->last = since(*t0);
      }
      if (msg.find("\"frameKind\":\"done\"") != std::string_view::npos) {
        ::close(fd);
        return;
      }
    }
    buf.erase(0, pos);
    pos = 0;
    if (Clock::now() > deadline) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (got <= 0) break;
    buf.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 20000;
  char tmpl[] = "/tmp/fanout-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string tmp = tmpl;
  const std::string work = tmp + "/work";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(tmp + "/projects/-w");
  std::ofstream(tmp + "/projects/-w/s1.jsonl")
      << "{\"type\":\"user\",\"cwd\":\"" << work << "\",\"message\":{\"content\":\"hi\"}}\n";

  auto store = scanner::Store::NewWith(tmp + "/projects", scanner::ScanAll);
  store->rebuild();
  auto agg = aggregate::Aggregator::New([] { return std::vector<aggregate::SessionRef>{}; });
  auto anns = annotations::JSONStore::New(tmp + "/data/annotations.json");
  conversation::Manager manager;
  manager.SetBin(std::string(LL_SOURCE_DIR) + "/tests/conversation/fake_claude.py");
  manager.SetDataDir(tmp + "/data");
  httpapi::Deps deps;
  deps.store = store.get();
  deps.agg = agg.get();
  deps.anns = anns.get();
  deps.conv = &manager;
  deps.dir = tmp + "/projects";
  deps.data_dir = tmp + "/data";
  auto server = httpapi::NewServer(deps);
  std::thread serving([&] { (void)server->ListenAndServe("127.0.0.1:0"); });
  if (!server->WaitListening(std::chrono::seconds(5))) return 1;
  const std::uint16_t port = server->Port();

  // Start the conversation so that the event stream can attach.
  auto conv = manager.GetOrCreate({"s1", work, "default", "", "", tmp + "/data"});
  manager.EnsureBridge("s1");
  if (!conv->SendMessage("hello")) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // A client that opens the socket and never reads, for both rounds.
  asio::io_context stalled_ioc;
  websocket::stream<beast::tcp_stream> stalled(stalled_ioc);
  beast::get_lowest_layer(stalled).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  stalled.handshake("localhost", "/api/sessions/s1/ws");

  struct Round {
    std::size_t min_frames = 0;
    double min_rate = 0;
    double send_seconds = 0;
  };
  // One round: 10 reading WebSocket clients and the event stream connect,
  // then the child is told to write n lines (`how`: FLOODFAST as fast as it
  // can, FLOOD in bursts of 128 with short pauses).
  auto round = [&](const char* how) -> std::optional<Round> {
    std::printf("-- %s %zu\n", how, n);
    Clock::time_point t0 = Clock::now();
    std::atomic<int> connected{0};
    std::vector<ClientResult> results(10);
    std::vector<std::thread> readers;
    for (int i = 0; i < 10; ++i) {
      readers.emplace_back(wsReader, port, &t0, &connected, &results[i]);
    }
    // The event stream (it carries no raw frames; it counts what it gets).
    int sse = connectLoopback(port);
    std::string req = "GET /api/sessions/s1/stream HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ::send(sse, req.data(), req.size(), 0);
    while (connected.load() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    t0 = Clock::now();
    if (!conv->SendMessage(std::string(how) + " " + std::to_string(n))) return std::nullopt;
    Round r;
    r.send_seconds = since(t0);
    std::string sse_data;
    std::thread sse_reader([&] {
      char buf[65536];
      auto until = Clock::now() + std::chrono::seconds(30);
      while (Clock::now() < until && sse_data.find("\"frameKind\":\"done\"") == std::string::npos) {
        pollfd p{sse, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t got = ::recv(sse, buf, sizeof buf, 0);
        if (got <= 0) break;
        sse_data.append(buf, static_cast<std::size_t>(got));
      }
    });
    for (auto& t : readers) t.join();
    sse_reader.join();
    const double all_seconds = since(t0);
    ::close(sse);

    r.min_frames = n;
    r.min_rate = 1e18;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const ClientResult& c = results[i];
      double span = std::max(c.last - c.first, 1e-9);
      double rate = static_cast<double>(c.frames) / span;
      std::printf("websocket client %zu: %zu frames, first after %.3f s, last after %.3f s, %.0f frames/s\n",
                  i + 1, c.frames, c.first, c.last, rate);
      r.min_frames = std::min(r.min_frames, c.frames);
      r.min_rate = std::min(r.min_rate, rate);
    }
    std::size_t sse_events = 0;
    for (std::size_t p = 0; (p = sse_data.find("data: ", p)) != std::string::npos; p += 6) sse_events++;
    std::printf("event stream: %zu events (no raw frames by design)\n", sse_events);
    std::printf("message written in %.4f s; all clients done after %.3f s\n", r.send_seconds,
                all_seconds);
    return r;
  };

  auto fast = round("FLOODFAST");
  auto paced = round("FLOOD");
  if (!fast || !paced) return 1;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak RSS %ld MiB\n", ru.ru_maxrss / 1024);
  // Fast: the child writes faster than any client reads, so the per-client
  // queues drop what overflows them. Paced: clients keep up, nothing is lost.
  std::printf(
      "{\"frames\":%zu,\"clients\":10,\"min_frames_received\":%zu,\"min_frames_per_second\":%.0f,"
      "\"send_seconds\":%.4f,\"paced_min_frames_received\":%zu,"
      "\"paced_min_frames_per_second\":%.0f,\"peak_rss_bytes\":%ld}\n",
      n, fast->min_frames, fast->min_rate, std::max(fast->send_seconds, paced->send_seconds),
      paced->min_frames, paced->min_rate, ru.ru_maxrss * 1024L);
  std::fflush(stdout);
  manager.Shutdown();
  server->Shutdown(std::chrono::seconds(1));
  serving.join();
  std::filesystem::remove_all(tmp);
  std::_Exit(0);
}
