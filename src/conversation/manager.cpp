// The conversation manager and the session bridge.
//
// Session subscribers (the WebSocket transport) are bound to a session id and
// outlive conversations; the bridge copies a conversation's frames to them.
//
// Bridging a reopened conversation: when a session's child has ended, the send
// path calls EnsureBridge before SendMessage. A bridge that subscribed to the
// still-closed conversation would get only "closed" and end, and a bridge
// still draining the previous run would make EnsureBridge start none; either
// way the new child's frames would reach no session subscriber. So:
//  - EnsureBridge itself reopens a closed conversation (what SendMessage
//    would do first) and subscribes to it right away, under the manager's
//    lock, before the message is sent: the subscription exists before the new
//    child can produce anything.
//  - There is one bridge thread per session id. When a bridge already runs
//    (for instance still forwarding the previous run's last frames), the new
//    subscription is queued for it (Bridge::pending) and the bridge moves on
//    to it when its current subscription ends, so frames stay in order and
//    nothing is forwarded twice. Each subscription is tagged with the
//    conversation's run number (unique in the process), so EnsureBridge on an
//    already bridged run does nothing.
//  - The bridge thread ends when its subscription ends and nothing is queued;
//    the next EnsureBridge starts a new one.
//
// Threads: HTTP request threads call the public operations; each bridge is a
// detached thread counted in `bridge_threads_`; ~Manager waits for the count
// to reach 0, and a bridge touches nothing of the manager after its last
// unlock of `mu_`. `mu_` guards convs_, bin_, data_dir_, subs_, bridges_ and
// bridge_threads_. Lock order: `mu_`, then a conversation's lock; a bridge
// receives frames without any lock and takes `mu_` only to forward them.
// Session queues are closed only by their own cancel (or by ~Manager), under
// `mu_`.
#include "conversation/conversation.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace conversation {

Manager::Manager() : anchor_(std::make_shared<Anchor>()) { anchor_->mgr = this; }

Manager::~Manager() {
  {
    // Later cancel operations of session subscriptions do nothing.
    std::lock_guard a(anchor_->mu);
    anchor_->mgr = nullptr;
  }
  Shutdown();
  std::unique_lock lock(mu_);
  // Every bridged conversation has been closed, so every bridge ends.
  bridges_done_.wait(lock, [&] { return bridge_threads_ == 0; });
  for (auto& [id, queues] : subs_) {
    for (auto& q : queues) q->Close();
  }
  subs_.clear();
}

std::shared_ptr<Conversation> Manager::GetOrCreate(Config cfg) {
  std::lock_guard lock(mu_);
  auto it = convs_.find(cfg.session_id);
  if (it != convs_.end()) return it->second;  // keeps the first config
  if (cfg.bin.empty()) cfg.bin = bin_.empty() ? "claude" : bin_;
  if (cfg.data_dir.empty()) cfg.data_dir = data_dir_;
  std::string id = cfg.session_id;
  auto conv = Conversation::New(std::move(cfg));
  convs_.emplace(std::move(id), conv);
  return conv;
}

std::shared_ptr<Conversation> Manager::Get(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = convs_.find(std::string(id));
  return it == convs_.end() ? nullptr : it->second;
}

void Manager::Remove(std::string_view id) {
  std::shared_ptr<Conversation> conv;
  {
    std::lock_guard lock(mu_);
    auto it = convs_.find(std::string(id));
    if (it == convs_.end()) return;
    conv = std::move(it->second);
    convs_.erase(it);
  }
  // The session subscribers stay; the bridge forwards the final "closed".
  conv->Close();
}

int Manager::ActiveCount() {
  std::vector<std::shared_ptr<Conversation>> all;
  {
    std::lock_guard lock(mu_);
    all.reserve(convs_.size());
    for (auto& [id, c] : convs_) all.push_back(c);
  }
  return static_cast<int>(
      std::count_if(all.begin(), all.end(),
                    [](const auto& c) { return c->State() == State::kRunning; }));
}

void Manager::Shutdown() {
  std::unordered_map<std::string, std::shared_ptr<Conversation>> convs;
  {
    std::lock_guard lock(mu_);
    convs.swap(convs_);
  }
  // Outside the lock, so that bridges keep forwarding meanwhile. Each Close
  // returns once its group has been killed.
  for (auto& [id, c] : convs) c->Close();
}

Subscription Manager::SubscribeSession(const std::string& id) {
  auto q = std::make_shared<FrameQueue>();
  std::shared_ptr<Conversation> conv;
  {
    std::lock_guard lock(mu_);
    subs_[id].push_back(q);
    auto it = convs_.find(id);
    if (it != convs_.end()) conv = it->second;
  }
  if (conv) {
    Frame st;
    st.kind = "status";
    st.state = conv->State();
    bool running = st.state == State::kRunning;
    q->TryPush(std::move(st));
    if (running) {
      Frame ch;
      ch.kind = "changed";
      q->TryPush(std::move(ch));
    }
  }
  std::weak_ptr<Anchor> anchor = anchor_;
  return {q, [anchor, id, q] {
            auto a = anchor.lock();
            if (!a) return;
            std::lock_guard lock(a->mu);
            if (a->mgr != nullptr) a->mgr->cancelSession(id, q);
          }};
}

void Manager::cancelSession(const std::string& id, const std::shared_ptr<FrameQueue>& q) {
  std::lock_guard lock(mu_);
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  auto pos = std::find(it->second.begin(), it->second.end(), q);
  if (pos == it->second.end()) return;  // cancelled before
  it->second.erase(pos);
  q->Close();
  if (it->second.empty()) subs_.erase(it);
}

void Manager::broadcastSession(const std::string& id, const std::vector<Frame>& frames) {
  std::lock_guard lock(mu_);
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  for (const auto& q : it->second) {
    for (const Frame& f : frames) q->TryPush(f);
  }
}

void Manager::EnsureBridge(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = convs_.find(id);
  if (it == convs_.end()) return;
  Bridge& b = bridges_[id];
  std::optional<Subscription> sub = it->second->subscribeForBridge(b.epoch);
  if (!sub) return;  // this run is bridged already
  if (b.running) {
    b.pending.push_back(std::move(*sub));
    return;
  }
  try {
    std::thread(&Manager::runBridge, this, id, *sub).detach();
  } catch (const std::system_error&) {
    sub->cancel();
    bridges_.erase(id);
    return;
  }
  b.running = true;
  ++bridge_threads_;
}

void Manager::runBridge(std::string id, Subscription sub) {
  for (;;) {
    // Whatever queued up while the last batch was handed on goes out as the
    // next batch: one pass over the session's subscribers per batch.
    std::vector<Frame> batch;
    while (sub.queue->PopAll(batch)) broadcastSession(id, batch);
    sub.cancel();  // normally a no-op: the conversation closed the queue
    std::lock_guard lock(mu_);
    auto it = bridges_.find(id);
    if (!it->second.pending.empty()) {
      sub = std::move(it->second.pending.front());
      it->second.pending.pop_front();
      continue;
    }
    bridges_.erase(it);
    --bridge_threads_;
    bridges_done_.notify_all();
    return;  // nothing of the manager is touched after the unlock
  }
}

void Manager::SetBin(std::string bin) {
  std::lock_guard lock(mu_);
  bin_ = std::move(bin);
}

void Manager::SetDataDir(std::string dir) {
  std::lock_guard lock(mu_);
  data_dir_ = std::move(dir);
}

}  // namespace conversation
