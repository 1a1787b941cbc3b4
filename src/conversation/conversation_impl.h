// The inside of a Conversation, shared by the module's source files.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "base/thread_annotations.h"
#include "conversation/conversation.h"
#include "conversation/dump.h"
#include "conversation/process.h"

namespace conversation {

// One child run: from a start until the next reopen (or the conversation's
// end). The output reader thread `reader` owns the error-stream reader thread
// and joins it when the output ends; `reader` itself is joined by whoever
// ends the run (a reopen, after the run is over, or ~Conversation), never by
// itself. The child, its pipes and the dump are shared with the reader
// threads, which never touch the Run.
struct Run {
  std::shared_ptr<ChildProcess> child;
  std::unique_ptr<BufferedWriter> stdin_writer;  // used under Impl::mu only
  std::shared_ptr<Dumper> dump;                  // may be null (no dump this run)
  std::thread reader;
};

// Threads: HTTP request threads call the public operations; per run, the
// output reader (pump) and the error reader (pumpStderr) run, holding a plain
// pointer to the Impl (~Conversation joins them before the Impl goes away).
// Subscription cancel operations hold a weak pointer.
//
// `mu` guards every member below except `cfg` (immutable). Every send to a
// subscriber queue happens under `mu` and never waits. Lock order: `mu`, then
// the dump's lock. The reader threads take `mu` only to send frames and to
// close the subscribers at the end of the output.
//
// Invariant: `closed` with a `run` means that run's reader has passed its last
// use of `mu` (only the reader closes the subscribers while a run exists), so
// joining it under `mu` cannot deadlock.
struct Conversation::Impl {
  explicit Impl(Config c);

  const Config cfg;

  mutable std::mutex mu;
  std::unique_ptr<Run> run LL_GUARDED_BY(mu);  // null before the first start and after a reopen
  conversation::State state LL_GUARDED_BY(mu) = conversation::State::kIdle;
  bool closed LL_GUARDED_BY(mu) = false;
  std::int64_t turn_index LL_GUARDED_BY(mu) = 0;
  std::unordered_set<std::shared_ptr<FrameQueue>> subscribers LL_GUARDED_BY(mu);
  std::uint64_t epoch LL_GUARDED_BY(mu);  // number of the current run; new on reopen

  base::Status start() LL_REQUIRES(mu);
  void reopenLocked() LL_REQUIRES(mu);
  Subscription subscribeLocked(const std::shared_ptr<Impl>& self,
                               std::size_t capacity = kFrameQueueCapacity) LL_REQUIRES(mu);

  void pump(ChildProcess& child, Dumper* dump, std::thread err_reader);
  static void pumpStderr(int fd, Dumper* dump);

  void handleFrame(Frame f);
  void broadcastRaw(std::string_view line);
  void broadcastLocked(const Frame& f) LL_REQUIRES(mu);
  void shutdownSubscribersLocked() LL_REQUIRES(mu);
};

}  // namespace conversation
