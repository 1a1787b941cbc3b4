// Live conversations: the `claude` program run in its streaming JSON mode to
// continue a recorded session, its output fanned out as frames to subscribers,
// and the manager that owns one conversation per session plus the session
// subscribers that outlive conversations.
//
// Lock order: Manager::mu_, then Conversation::mu_, then the dump file's
// mutex; never the reverse. Sends to subscriber queues never wait: a full
// queue (1024 frames) misses the frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "model/json.h"

namespace conversation {

inline constexpr std::size_t kFrameQueueCapacity = 1024;
// The session bridge's own queue on a conversation. The bridge never waits on
// a network peer (it only hands frames to the session queues, which never
// wait), so it falls behind only when starved of CPU during a burst; more room
// keeps such a pause from costing every session subscriber the same frames,
// while still bounding memory.
inline constexpr std::size_t kBridgeQueueCapacity = 16 * kFrameQueueCapacity;

// A conversation's state. JSON (and the HTTP replies) carry its name.
enum class State {
  kIdle,     // no child, or the child waits for the next message
  kRunning,  // a message was sent and its result has not come yet
  kError,    // the child could not be started or written to
  kClosed,   // the child is gone; the next message starts a new one
};
// "idle", "running", "error", "closed".
std::string_view StateName(State s);

// The unit sent to subscribers. JSON: frameKind always; the others only when
// not empty / not 0. Raw is a JSON text embedded as it is.
struct Frame {
  std::string kind;                          // "raw", "session", "changed", "done", "status"
  std::optional<conversation::State> state;  // status frames
  std::string session_id;
  std::string message;
  std::shared_ptr<const std::string> raw;  // one copy per output line, shared
  std::int64_t turn_index = 0;
  // Whether Raw was already checked to be valid JSON (once per output line,
  // rather than once per subscriber that writes the frame).
  bool raw_checked = false;
  bool raw_valid = false;
};
void WriteJSON(model::JsonWriter& w, const Frame& f);
// The frame's JSON (no trailing newline), or nullopt when Raw is not valid JSON.
std::optional<std::string> EncodeFrame(const Frame& f);

// A bounded queue of frames with one consumer. Push never waits. Close ends
// the queue: Pop returns the frames still queued, then nullopt.
class FrameQueue {
 public:
  explicit FrameQueue(std::size_t capacity = kFrameQueueCapacity) : capacity_(capacity) {}

  // False when the queue is full or closed (the frame is missed).
  bool TryPush(Frame f);
  void Close();
  // Waits for a frame; nullopt once the queue is closed and drained.
  std::optional<Frame> Pop();
  // Waits for frames and moves every queued one to `out` (cleared first);
  // false once the queue is closed and drained.
  bool PopAll(std::vector<Frame>& out);
  // As Pop, but gives up after the timeout: {false, nullopt} on time-out.
  struct Waited {
    bool ready = false;
    std::optional<Frame> frame;
  };
  Waited PopFor(std::chrono::milliseconds timeout);
  // Calls fn (without the queue's lock) whenever a frame arrives or the queue
  // closes; for transports that wait asynchronously. One callback at a time:
  // calls never overlap, and once SetNotify returns the previous callback is
  // no longer running. fn runs on the producer's thread, possibly while the
  // producer holds its own locks, so it must be quick and must not call into
  // a Conversation or the Manager (post to an event loop, then PopFor(0)).
  // If frames are already queued (or the queue is closed), fn is called once
  // from SetNotify itself. An empty fn removes the callback.
  void SetNotify(std::function<void()> fn);
 private:
  friend std::size_t Dropped(const FrameQueue& q);

  void notify();

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Frame> frames_ LL_GUARDED_BY(mu_);
  bool closed_ LL_GUARDED_BY(mu_) = false;
  std::size_t dropped_ LL_GUARDED_BY(mu_) = 0;
  // notify_mu_ serialises the callbacks; it is never taken inside mu_.
  std::mutex notify_mu_;
  std::function<void()> notify_ LL_GUARDED_BY(notify_mu_);
  bool has_notify_ LL_GUARDED_BY(mu_) = false;
};

struct Subscription {
  std::shared_ptr<FrameQueue> queue;
  std::function<void()> cancel;  // removes and closes the queue; idempotent
};

struct Config {
  std::string session_id;
  std::string cwd;
  std::string mode;
  std::string model;
  std::string bin;
  // Where dumps go: <data_dir>/conversations/<id>/output.jsonl. Empty: the
  // per-user data folder.
  std::string data_dir;
};

// One conversation, in one of the states of State. The child is
// started on the first message in its own process group and stays alive
// between messages. Safe from any thread.
//
// The conversation owns its child (killed and reaped at the latest by the
// destructor, so no zombie is left), the child's pipes, its dump file and,
// per child run, two reader threads (standard output and standard error),
// which the destructor or the next reopen joins. One mutex guards the state,
// the child, the stdin writer, the turn index and the subscriber set; frames
// are sent under it and never wait. Close and Interrupt after the child's
// output has ended send no signal. The destructor must not run on a reader
// thread (i.e. not from a FrameQueue notify callback).
class Conversation {
 public:
  static std::shared_ptr<Conversation> New(Config cfg);
  ~Conversation();

  base::Status SendMessage(std::string_view text);
  // SIGINT to the child's process group; the error of signalling it.
  base::Status Interrupt();
  // Kills the child's process group (or, without a child, closes the
  // subscribers). The output reader then closes the conversation.
  void Close();
  Subscription Subscribe();
  conversation::State State() const;
  void SetTurnIndex(std::int64_t n);

  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

 private:
  friend class Manager;
  friend int ChildPid(const Conversation& c);
  struct Impl;
  explicit Conversation(Config cfg);

  // For the manager's session bridge. Reopens a closed conversation (as
  // SendMessage would) so that the subscription made here receives the next
  // child's frames, then subscribes, unless `epoch` already names the current
  // run (then nullopt). `epoch` is set to the current run's number, which is
  // unique across all conversations of the process.
  std::optional<Subscription> subscribeForBridge(std::uint64_t& epoch);

  std::shared_ptr<Impl> impl_;
};

// The first working folder recorded in a transcript; a "not found" error when
// none is recorded.
base::Result<std::string> ResolveSessionCWD(const std::string& path);
bool CWDExists(const std::string& path);

// Owns one conversation per session id and the session subscribers, which
// outlive conversations. See manager.cpp for the session bridge.
class Manager {
 public:
  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  std::shared_ptr<Conversation> GetOrCreate(Config cfg);
  std::shared_ptr<Conversation> Get(std::string_view id);
  void Remove(std::string_view id);
  int ActiveCount();
  void Shutdown();
  Subscription SubscribeSession(const std::string& id);
  void EnsureBridge(const std::string& id);
  void SetBin(std::string bin);
  void SetDataDir(std::string dir);

 private:
  // The bridge of one session id: one thread that forwards the frames of the
  // session's conversation to the session subscribers and follows it across
  // reopens (and across a new conversation of the same id).
  struct Bridge {
    bool running = false;     // a bridge thread runs for the id
    std::uint64_t epoch = 0;  // the conversation run it is subscribed to (or queued for)
    std::deque<Subscription> pending;  // subscriptions to later runs, in order
  };
  // Keeps cancel operations of session subscriptions safe after the manager
  // is gone: they lock `mu`, and act only while `mgr` is set.
  struct Anchor {
    std::mutex mu;
    Manager* mgr = nullptr;
  };

  void broadcastSession(const std::string& id, const std::vector<Frame>& frames);
  void runBridge(std::string id, Subscription sub);
  void cancelSession(const std::string& id, const std::shared_ptr<FrameQueue>& q);

  std::mutex mu_;
  std::condition_variable bridges_done_;
  std::unordered_map<std::string, std::shared_ptr<Conversation>> convs_ LL_GUARDED_BY(mu_);
  std::string bin_ LL_GUARDED_BY(mu_);
  std::string data_dir_ LL_GUARDED_BY(mu_);
  std::unordered_map<std::string, std::vector<std::shared_ptr<FrameQueue>>> subs_
      LL_GUARDED_BY(mu_);
  std::unordered_map<std::string, Bridge> bridges_ LL_GUARDED_BY(mu_);
  int bridge_threads_ LL_GUARDED_BY(mu_) = 0;
  std::shared_ptr<Anchor> anchor_;
};

}  // namespace conversation
