// One live conversation: the child program, its input, its two reader
// threads and the subscribers of its frames.
#include "conversation/conversation_impl.h"

#include <atomic>
#include <system_error>

#include "conversation/events.h"
#include "conversation/internal.h"

namespace conversation {

namespace {

// Run numbers, unique in the process, so that the manager can tell one run
// of one conversation from any other.
std::atomic<std::uint64_t> g_next_epoch{1};

std::uint64_t nextEpoch() { return g_next_epoch.fetch_add(1, std::memory_order_relaxed); }

Frame statusFrame(conversation::State state, std::int64_t turn) {
  Frame f;
  f.kind = "status";
  f.state = state;
  f.turn_index = turn;
  return f;
}

// {"type":"user","message":{"role":"user","content":[{"type":"text","text":…}]}}
// on one line: the writer escapes line breaks inside the text.
std::string userMessageJSON(std::string_view text) {
  model::JsonWriter w;
  w.BeginObject();
  w.Key("type");
  w.String("user");
  w.Key("message");
  w.BeginObject();
  w.Key("role");
  w.String("user");
  w.Key("content");
  w.BeginArray();
  w.BeginObject();
  w.Key("type");
  w.String("text");
  w.Key("text");
  w.String(text);
  w.EndObject();
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return w.str();
}

}  // namespace

Conversation::Impl::Impl(Config c) : cfg(std::move(c)), epoch(nextEpoch()) {}

// ---------------------------------------------------------------------------
// Runs

base::Status Conversation::Impl::start() {
  ChildProcess::Options opts;
  opts.bin = cfg.bin;
  opts.cwd = cfg.cwd;
  opts.args = {"-p",          "--input-format",
               "stream-json", "--output-format",
               "stream-json", "--include-partial-messages",
               "--verbose",   "--permission-mode",
               cfg.mode,      "--resume",
               cfg.session_id};
  if (!cfg.model.empty()) {
    opts.args.push_back("--model");
    opts.args.push_back(cfg.model);
  }
  auto started = ChildProcess::Start(opts);
  if (!started) return started.error();

  // Until the reader thread runs, `r` owns everything: an early return kills
  // and reaps the child (~ChildProcess) and closes the pipes.
  auto r = std::make_unique<Run>();
  r->child = std::shared_ptr<ChildProcess>(std::move(*started));
  r->stdin_writer = std::make_unique<BufferedWriter>(r->child->stdin_fd());
  r->dump = std::shared_ptr<Dumper>(Dumper::Open(cfg.data_dir, cfg.session_id));

  auto err_reader = std::make_shared<std::thread>();
  try {
    *err_reader = std::thread(&Impl::pumpStderr, r->child->stderr_fd(), r->dump.get());
  } catch (const std::system_error& e) {
    return base::Error::Unavailable(std::string("start reader thread: ") + e.what());
  }
  try {
    r->reader = std::thread([this, child = r->child, dump = r->dump, err_reader] {
      pump(*child, dump.get(), std::move(*err_reader));
    });
  } catch (const std::system_error& e) {
    r->child->KillGroup();
    err_reader->join();
    return base::Error::Unavailable(std::string("start reader thread: ") + e.what());
  }
  run = std::move(r);
  return base::Ok();
}

void Conversation::Impl::pump(ChildProcess& child, Dumper* dump, std::thread err_reader) {
  FdReader out(child.stdout_fd());
  (void)rawlog::ScanFromPos(out, [&](std::string_view line, std::int64_t, std::int64_t,
                                     std::int64_t) {
    if (dump != nullptr) dump->Write("out", line);
    broadcastRaw(line);
    // Lines from the reader are followed by kLinePadding readable bytes.
    if (auto f = parseStreamLine(line, rawlog::kLinePadding)) handleFrame(std::move(*f));
  });
  // The end of the output: wait for the error stream's end and for the
  // child's exit (its status is not looked at), then close everything.
  err_reader.join();
  child.Wait();
  if (dump != nullptr) dump->Close();
  std::lock_guard lock(mu);
  shutdownSubscribersLocked();
  // Nothing after this point may touch the Impl's locked state: a reopen may
  // now join this thread under `mu`.
}

void Conversation::Impl::pumpStderr(int fd, Dumper* dump) {
  FdReader err(fd);
  (void)rawlog::ScanFromPos(err, [&](std::string_view line, std::int64_t, std::int64_t,
                                     std::int64_t) {
    if (dump != nullptr) dump->Write("err", line);
  });
}

void Conversation::Impl::reopenLocked() {
  closed = false;
  if (run) {
    // Closed with a run: its reader is past its last use of `mu`.
    if (run->reader.joinable()) run->reader.join();
    run.reset();
  }
  state = conversation::State::kIdle;
  epoch = nextEpoch();
}

void Conversation::Impl::shutdownSubscribersLocked() {
  if (closed) return;
  closed = true;
  state = conversation::State::kClosed;
  for (const auto& q : subscribers) {
    Frame f;
    f.kind = "status";
    f.state = conversation::State::kClosed;
    q->TryPush(std::move(f));
    q->Close();
  }
  subscribers.clear();
}

Subscription Conversation::Impl::subscribeLocked(const std::shared_ptr<Impl>& self,
                                                 std::size_t capacity) {
  auto q = std::make_shared<FrameQueue>(capacity);
  Frame st;
  st.kind = "status";
  st.state = state;
  q->TryPush(std::move(st));
  if (state == conversation::State::kRunning) {
    Frame ch;
    ch.kind = "changed";
    q->TryPush(std::move(ch));
  }
  subscribers.insert(q);
  std::weak_ptr<Impl> weak = self;
  return {q, [weak, q] {
            auto s = weak.lock();
            if (!s) return;  // gone: its end closed the queue
            std::lock_guard lock(s->mu);
            if (s->subscribers.erase(q) > 0) q->Close();
          }};
}

// ---------------------------------------------------------------------------
// Conversation

std::shared_ptr<Conversation> Conversation::New(Config cfg) {
  return std::shared_ptr<Conversation>(new Conversation(std::move(cfg)));
}

Conversation::Conversation(Config cfg) : impl_(std::make_shared<Impl>(std::move(cfg))) {}

Conversation::~Conversation() {
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->run) child = impl_->run->child;
  }
  if (child) child->KillGroup();  // nothing when it has been reaped already
  std::unique_ptr<Run> run;
  {
    std::lock_guard lock(impl_->mu);
    run = std::move(impl_->run);
  }
  // The reader ends once the killed group has closed the output.
  if (run && run->reader.joinable()) run->reader.join();
  std::lock_guard lock(impl_->mu);
  impl_->shutdownSubscribersLocked();
}

base::Status Conversation::SendMessage(std::string_view text) {
  Impl& c = *impl_;
  std::lock_guard lock(c.mu);
  if (c.closed) c.reopenLocked();
  if (!c.run) {
    if (auto st = c.start(); !st) {
      c.state = conversation::State::kError;
      return st;
    }
  }
  std::string json = userMessageJSON(text);
  if (c.run->dump) c.run->dump->Write("in", json);
  json += '\n';
  base::Status st = c.run->stdin_writer->Write(json);
  if (st) st = c.run->stdin_writer->Flush();
  if (!st) {
    c.state = conversation::State::kError;
    return st;
  }
  c.state = conversation::State::kRunning;
  c.broadcastLocked(statusFrame(c.state, c.turn_index));
  return base::Ok();
}

base::Status Conversation::Interrupt() {
  std::lock_guard lock(impl_->mu);
  if (!impl_->run || impl_->closed) return base::Ok();
  // Held while signalling, so frames wait until the signal has gone.
  return impl_->run->child->InterruptGroup();
}

void Conversation::Close() {
  std::shared_ptr<ChildProcess> child;
  {
    std::lock_guard lock(impl_->mu);
    if (!impl_->run || impl_->closed) {
      // No child: close the subscribers now (under the same lock hold, so
      // that a concurrent start cannot slip in between).
      impl_->shutdownSubscribersLocked();
      return;
    }
    if (impl_->run->stdin_writer->Buffered() > 0) (void)impl_->run->stdin_writer->Flush();
    child = impl_->run->child;
  }
  // Without the lock: the reader reaches the end of the output once the group
  // is dead, and closes the subscribers.
  child->KillGroup();
}

Subscription Conversation::Subscribe() {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) {
    auto q = std::make_shared<FrameQueue>();
    Frame st;
    st.kind = "status";
    st.state = impl_->state;
    q->TryPush(std::move(st));
    q->Close();
    return {q, [] {}};
  }
  return impl_->subscribeLocked(impl_);
}

conversation::State Conversation::State() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state;
}

void Conversation::SetTurnIndex(std::int64_t n) {
  std::lock_guard lock(impl_->mu);
  impl_->turn_index = n;
}

int ChildPid(const Conversation& c) {
  std::lock_guard lock(c.impl_->mu);
  if (!c.impl_->run || c.impl_->closed) return 0;
  return static_cast<int>(c.impl_->run->child->pid());
}

std::optional<Subscription> Conversation::subscribeForBridge(std::uint64_t& epoch) {
  std::lock_guard lock(impl_->mu);
  if (impl_->closed) impl_->reopenLocked();
  if (epoch == impl_->epoch) return std::nullopt;
  epoch = impl_->epoch;
  return impl_->subscribeLocked(impl_, kBridgeQueueCapacity);
}

}  // namespace conversation
