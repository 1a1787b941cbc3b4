// Frames, their JSON, and the bounded frame queue.
#include "conversation/conversation.h"

#include <simdjson.h>

#include "conversation/events.h"
#include "conversation/internal.h"

namespace conversation {

// ---------------------------------------------------------------------------
// Frame JSON

std::string_view StateName(State s) {
  switch (s) {
    case State::kIdle: return "idle";
    case State::kRunning: return "running";
    case State::kError: return "error";
    case State::kClosed: return "closed";
  }
  // Reached only for a value outside the four enumerators, such as a cast integer; it yields an
  // empty name.
  return "";
}

void WriteJSON(model::JsonWriter& w, const Frame& f) {
  w.BeginObject();
  w.Key("frameKind");
  w.String(f.kind);
  if (f.state) {
    w.Key("state");
    w.String(StateName(*f.state));
  }
  if (!f.session_id.empty()) {
    w.Key("sessionId");
    w.String(f.session_id);
  }
  if (!f.message.empty()) {
    w.Key("message");
    w.String(f.message);
  }
  // Raw is written verbatim, so output meant to be valid JSON should go through EncodeFrame, which
  // checks Raw first.
  if (f.raw && !f.raw->empty()) {
    w.Key("raw");
    w.Raw(*f.raw);
  }
  // Zero is omitted, so a frame of turn 0 and one with no turn index encode the same.
  if (f.turn_index != 0) {
    w.Key("turnIndex");
    w.Int(f.turn_index);
  }
  w.EndObject();
}

std::optional<std::string> EncodeFrame(const Frame& f) {
  // Uses the verdict cached by broadcastRaw when raw_checked is set, parsing only otherwise; an
  // empty Raw is not checked because WriteJSON skips it.
  if (f.raw && !f.raw->empty() && !(f.raw_checked ? f.raw_valid : ValidJSON(*f.raw))) {
    return std::nullopt;
  }
  model::JsonWriter w;
  WriteJSON(w, f);
  return w.str();
}

// ---------------------------------------------------------------------------
// FrameQueue

bool FrameQueue::TryPush(Frame f) {
  bool call;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    // With capacity 1024 and nothing consumed, the 1025th push lands here, returns false and sets
    // dropped_ to 1.
    if (frames_.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    frames_.push_back(std::move(f));
    // A consumer woken by the first frame takes the others too.
    call = has_notify_ && frames_.size() == 1;
  }
  // Both wake-ups run after mu_ is released, so the callback may call PopFor without deadlocking.
  cv_.notify_one();
  if (call) notify();
  return true;
}

void FrameQueue::Close() {
  bool call;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    call = has_notify_;
  }
  cv_.notify_all();
  if (call) notify();
}

std::optional<Frame> FrameQueue::Pop() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !frames_.empty() || closed_; });
  // Closed and empty is the end; a closed queue still hands out its remaining frames first.
  if (frames_.empty()) return std::nullopt;
  Frame f = std::move(frames_.front());
  frames_.pop_front();
  return f;
}

bool FrameQueue::PopAll(std::vector<Frame>& out) {
  out.clear();
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !frames_.empty() || closed_; });
  if (frames_.empty()) return false;
  out.reserve(frames_.size());
  for (Frame& fr : frames_) out.push_back(std::move(fr));
  frames_.clear();
  return true;
}

FrameQueue::Waited FrameQueue::PopFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A timeout returns {false, nullopt}; a closed, drained queue gives ready true with no frame.
  if (!cv_.wait_for(lock, timeout, [&] { return !frames_.empty() || closed_; })) {
    return {};
  }
  Waited w;
  w.ready = true;
  if (!frames_.empty()) {
    w.frame = std::move(frames_.front());
    frames_.pop_front();
  }
  return w;
}

void FrameQueue::SetNotify(std::function<void()> fn) {
  // Holding notify_mu_ across the swap waits out a running callback, so the old fn has finished on
  // return.
  std::lock_guard nlock(notify_mu_);
  bool pending;
  {
    std::lock_guard lock(mu_);
    has_notify_ = static_cast<bool>(fn);
    pending = !frames_.empty() || closed_;
  }
  notify_ = std::move(fn);
  // Called directly rather than through notify(), which would take notify_mu_ again.
  if (notify_ && pending) notify_();
}

void FrameQueue::notify() {
  std::lock_guard nlock(notify_mu_);
  if (notify_) notify_();
}

std::size_t Dropped(const FrameQueue& q) {
  std::lock_guard lock(q.mu_);
  return q.dropped_;
}

}  // namespace conversation
