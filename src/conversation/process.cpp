#include "conversation/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace conversation {

// ---------------------------------------------------------------------------
// Signals

void IgnoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction cur {};
    if (::sigaction(SIGPIPE, nullptr, &cur) == 0 && cur.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
  });
}

namespace {

// A pipe whose two ends are close-on-exec and not 0, 1 or 2 (so that the
// dup2 onto the child's standard streams always makes a new descriptor, which
// is what clears close-on-exec in the child).
base::Status makePipe(base::UniqueFd& read_end, base::UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Error::FromErrno("pipe", errno);
  base::UniqueFd ends[2] = {base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
  for (base::UniqueFd& e : ends) {
    if (e.get() > STDERR_FILENO) continue;
    int moved = ::fcntl(e.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return base::Error::FromErrno("pipe", errno);
    e.reset(moved);
  }
  read_end = std::move(ends[0]);
  write_end = std::move(ends[1]);
  return base::Ok();
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Frees the spawn attributes and file actions on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  ~SpawnSetup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// ChildProcess

base::Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const Options& opts) {
  IgnoreSigpipe();

  base::UniqueFd in_r, in_w, out_r, out_w, err_r, err_w;
  if (auto st = makePipe(in_r, in_w); !st) return st.error();
  if (auto st = makePipe(out_r, out_w); !st) return st.error();
  if (auto st = makePipe(err_r, err_w); !st) return st.error();

  SpawnSetup s;
  int rc = posix_spawnattr_init(&s.attr);
  if (rc != 0) return base::Error::FromErrno("spawn attributes", rc);
  s.attr_ok = true;
  rc = posix_spawn_file_actions_init(&s.actions);
  if (rc != 0) return base::Error::FromErrno("spawn file actions", rc);
  s.actions_ok = true;

  // Its own process group (pgid 0: the child's pid), default dispositions for
  // the signals the server ignores or handles, and nothing blocked.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM,
                  SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&defaults, sig);
  }
  sigset_t empty;
  sigemptyset(&empty);
  rc = posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                             POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&s.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &empty);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, in_r.get(), STDIN_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, out_w.get(), STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&s.actions, err_w.get(), STDERR_FILENO);
  if (rc == 0 && !opts.cwd.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&s.actions, opts.cwd.c_str());
  }
  if (rc != 0) return base::Error::FromErrno("spawn setup", rc);

  std::vector<char*> argv;
  argv.reserve(opts.args.size() + 2);
  argv.push_back(const_cast<char*>(opts.bin.c_str()));
  for (const std::string& a : opts.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawnp(&pid, opts.bin.c_str(), &s.actions, &s.attr, argv.data(), environ);
  if (rc != 0) {
    // posix_spawn reports a failed chdir and a missing program alike; name
    // the one that applies.
    if ((rc == ENOENT || rc == ENOTDIR || rc == EACCES) && !opts.cwd.empty() && !isDir(opts.cwd)) {
      return base::Error::FromErrno("chdir " + opts.cwd, rc == EACCES ? EACCES : ENOENT);
    }
    if (rc == ENOENT && opts.bin.find('/') == std::string::npos) {
      return base::Error::NotFound("exec: \"" + opts.bin + "\": executable file not found in $PATH");
    }
    return base::Error::FromErrno("fork/exec " + opts.bin, rc);
  }
  // in_r, out_w and err_w (the child's ends) close here.
  return std::unique_ptr<ChildProcess>(
      new ChildProcess(pid, std::move(in_w), std::move(out_r), std::move(err_r)));
}

ChildProcess::~ChildProcess() {
  bool reaped;
  {
    std::lock_guard lock(mu_);
    reaped = reaped_;
  }
  if (!reaped) {
    KillGroup();
    Wait();
  }
}

base::Status ChildProcess::InterruptGroup() {
  std::lock_guard lock(mu_);
  if (reaped_) return base::Error::FromErrno("interrupt process group", ESRCH);
  if (::kill(-pid_, SIGINT) != 0) return base::Error::FromErrno("interrupt process group", errno);
  return base::Ok();
}

// True once the child has exited; it stays a zombie (not reaped), so its pid
// and process group id cannot be reused yet.
bool ChildProcess::exitedNoReap() {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return true;  // ECHILD: nothing left to wait for
  return info.si_pid == pid_;
}

void ChildProcess::KillGroup(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    ++killers_;
    ::kill(-pid_, SIGTERM);
  }
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!exitedNoReap() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(mu_);
  // The child is not reaped while killers_ > 0, so the group id is still ours.
  ::kill(-pid_, SIGKILL);
  if (--killers_ == 0) cv_.notify_all();
}

void ChildProcess::Wait() {
  // Wait for the exit without reaping, so that a concurrent signal cannot hit
  // a recycled pid; then reap under the lock.
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return killers_ == 0; });
  if (reaped_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

// ---------------------------------------------------------------------------
// FdReader

base::Result<std::size_t> FdReader::Read(char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return base::Error::FromErrno("read", errno);
  }
}

// ---------------------------------------------------------------------------
// BufferedWriter

base::Status BufferedWriter::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err_ = base::Error::FromErrno("write to the program's input", errno);
      return *err_;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::Ok();
}

base::Status BufferedWriter::Write(std::string_view data) {
  if (err_) return *err_;
  while (data.size() > kSize - buf_.size()) {
    if (buf_.empty()) {
      // Larger than the buffer: no point in copying it.
      return writeAll(data);
    }
    std::size_t k = kSize - buf_.size();
    buf_.append(data.substr(0, k));
    data.remove_prefix(k);
    if (auto st = Flush(); !st) return st;
  }
  buf_.append(data);
  return base::Ok();
}

base::Status BufferedWriter::Flush() {
  if (err_) return *err_;
  if (buf_.empty()) return base::Ok();
  auto st = writeAll(buf_);
  if (st) buf_.clear();
  return st;
}

}  // namespace conversation
