// Forwards scrubbed UI usage events to an Umami collector: the only outbound
// connection of the program, and only when the user switched telemetry on.
// Events go through a bounded queue to one sender thread; nothing waits for
// the network and every failure silently drops the one event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"

namespace telemetry {

// Built-in collector settings, used when the configuration leaves them empty.
inline constexpr std::string_view kDefaultHost = "https://cloud.umami.is";
inline constexpr std::string_view kDefaultWebsiteID = "6f0c9a52-3d1e-4b7a-9c2f-8e5d4a1b7c30";
inline constexpr std::size_t kQueueCapacity = 256;

struct Config {
  bool enabled = false;
  std::string host;        // collector base URL
  std::string website_id;  // Umami website id
  std::string app_version;
  std::string machine_id;
  std::string platform;
};

// One event as the UI posts it.
struct Inbound {
  std::string kind;
  std::string url;
  std::string name;
  std::string data;  // raw JSON object, or empty
  std::string locale;
};

// Decodes a request body; keys the event does not have are ignored.
base::Result<Inbound> DecodeInbound(std::string_view json);

class Forwarder {
 public:
  // None when telemetry is disabled: then no thread and no connection exist.
  static std::unique_ptr<Forwarder> New(Config cfg);
  ~Forwarder();

  // Never waits; drops the event when the queue is full. Any thread.
  void Enqueue(Inbound in);

 private:
  // The inner operations of telemetry/internal.h.
  friend const Config& ConfigOf(const Forwarder& f);
  friend const std::string& UserAgent(const Forwarder& f);
  friend std::size_t Dropped(const Forwarder& f);

  explicit Forwarder(Config cfg);
  void loop();
  void send(const Inbound& in);

  // The HTTP client: one libcurl handle, used only by the sender thread.
  struct Client;

  // Constant after construction.
  const Config cfg_;
  const std::string user_agent_;
  const std::unique_ptr<Client> client_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Inbound> queue_ LL_GUARDED_BY(mu_);
  bool stopping_ LL_GUARDED_BY(mu_) = false;
  std::atomic<std::size_t> dropped_{0};
  std::thread thread_;
};

}  // namespace telemetry
