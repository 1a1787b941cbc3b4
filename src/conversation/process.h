// A child program in its own process group with its standard streams on
// pipes, and a buffered writer for its standard input. Internal to the
// conversation module.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "rawlog/rawlog.h"

namespace conversation {

// How long KillGroup waits after SIGTERM before it sends SIGKILL.
inline constexpr std::chrono::milliseconds kKillGrace{300};

// The child, started with posix_spawnp: a bare program name is looked up in
// PATH, the program runs in `cwd` (posix_spawn_file_actions_addchdir_np), in
// a new process group whose id is its own pid, with default signal
// dispositions and an empty signal mask (the server blocks and ignores some),
// and with the server's environment. Our ends of the three pipes are
// close-on-exec, so children started by other threads never hold them.
//
// Reaping: the child is reaped exactly once, by Wait() or by the destructor,
// so no zombie is left. Signals go to the group only while the child is not
// yet reaped (`mu_` orders them against the reap), so a recycled pid is never
// signalled; KillGroup also holds the reap back until its SIGKILL has gone.
//
// Threads: every method is safe from any thread. The pipe ends belong to this
// object and stay open until it is destroyed; the conversation destroys it
// only after its reader threads have ended.
class ChildProcess {
 public:
  struct Options {
    std::string bin;                // program; a name without '/' is looked up in PATH
    std::vector<std::string> args;  // arguments after argv[0]
    std::string cwd;                // working folder; empty: the server's own
  };

  // Starts the child. A failure to make a pipe or to start the program (not
  // found, working folder missing, ...) is returned and leaves nothing behind.
  static base::Result<std::unique_ptr<ChildProcess>> Start(const Options& opts);

  // Kills the group when the child was not reaped yet, then reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  int stdin_fd() const { return in_.get(); }
  int stdout_fd() const { return out_.get(); }
  int stderr_fd() const { return err_.get(); }

  // SIGINT to the child's process group; the error of signalling it (also
  // when the child has been reaped already).
  base::Status InterruptGroup();
  // SIGTERM to the group; once the child has exited, or after `grace`,
  // SIGKILL to the group (descendants that outlived the child included).
  // Nothing once the child has been reaped.
  void KillGroup(std::chrono::milliseconds grace = kKillGrace);
  // Waits until the child has exited and reaps it. Idempotent.
  void Wait();

 private:
  ChildProcess(pid_t pid, base::UniqueFd in, base::UniqueFd out, base::UniqueFd err)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
  bool exitedNoReap();

  const pid_t pid_;
  base::UniqueFd in_, out_, err_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool reaped_ LL_GUARDED_BY(mu_) = false;
  int killers_ LL_GUARDED_BY(mu_) = 0;  // KillGroup calls between SIGTERM and SIGKILL
};

// Reads a pipe (or any fd it does not own) for the line readers.
class FdReader final : public rawlog::Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  int fd_;
};

// A buffered writer on an fd it does not own, like a bufio.Writer: data is
// kept until the buffer is full or Flush; a large write with an empty buffer
// goes straight to the fd. The first error sticks: every later Write and
// Flush returns it. A closed reader gives EPIPE (SIGPIPE is ignored by the
// module). Not thread-safe: the conversation uses it under its lock.
class BufferedWriter {
 public:
  static constexpr std::size_t kSize = 4096;

  explicit BufferedWriter(int fd) : fd_(fd) { buf_.reserve(kSize); }
  base::Status Write(std::string_view data);
  base::Status Flush();
  std::size_t Buffered() const { return buf_.size(); }

 private:
  base::Status writeAll(std::string_view data);

  int fd_;
  std::string buf_;
  std::optional<base::Error> err_;
};

// Makes writes to a closed pipe fail with EPIPE instead of killing the
// process; children get the default disposition back. Idempotent.
void IgnoreSigpipe();

}  // namespace conversation
