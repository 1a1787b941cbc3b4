// The child process: its process group, signals, pipes and reaping.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "conv_testing.h"
#include "conversation/process.h"
#include "rawlog/rawlog.h"

namespace conversation {
namespace {

// Starts `sh -c script` in the given folder. A start failure is recorded as a test failure and
// yields nullptr, so callers can ASSERT_NE on the result.
std::unique_ptr<ChildProcess> StartShell(const std::string& script, std::string cwd = "") {
  ChildProcess::Options opts;
  opts.bin = "sh";  // looked up in PATH
  opts.args = {"-c", script};
  opts.cwd = std::move(cwd);
  auto child = ChildProcess::Start(opts);
  EXPECT_TRUE(child.has_value()) << child.error().message();
  return child ? std::move(*child) : nullptr;
}

// Collects every line until end of stream, so it returns only once the writing side has closed,
// here when the shell exits.
std::vector<std::string> ReadLines(int fd) {
  std::vector<std::string> out;
  FdReader r(fd);
  auto st = rawlog::ScanLines(r, [&](std::string_view line) { out.emplace_back(line); });
  EXPECT_TRUE(st.has_value());
  return out;
}

// The first line of the child's output (blocks until it is written).
std::string FirstLine(int fd) {
  // Reads one byte at a time so nothing past the newline is taken from the pipe.
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(ChildProcessTest, RunsInItsOwnGroupAndFolderWithPipes) {
  testsupport::TempDir tmp;
  std::string dir = tmp.Mkdir("work");
  // The shell waits for a line on stdin, echoes it, prints its working folder and writes to
  // stderr, which exercises all three pipes and the cwd option.
  auto child = StartShell("read x; echo \"in:$x\"; pwd; echo oops >&2", dir);
  ASSERT_NE(child, nullptr);
  // The child leads a process group of its own, different from the test's group.
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  EXPECT_NE(::getpgid(child->pid()), ::getpgrp());

  // Without the flush the shell would stay blocked on read, and ReadLines below would never see
  // end of stream.
  BufferedWriter w(child->stdin_fd());
  ASSERT_TRUE(w.Write("hello\n").has_value());
  EXPECT_EQ(w.Buffered(), 6u);  // kept until the flush
  ASSERT_TRUE(w.Flush().has_value());
  EXPECT_EQ(ReadLines(child->stdout_fd()), (std::vector<std::string>{"in:hello", dir}));
  EXPECT_EQ(ReadLines(child->stderr_fd()), (std::vector<std::string>{"oops"}));
  // Wait reaps the child, so Reaped finds no zombie left behind.
  child->Wait();
  EXPECT_TRUE(convtest::Reaped(child->pid()));
  child->Wait();  // idempotent
}

TEST(ChildProcessTest, ChildGetsDefaultSignalsAndAnEmptyMask) {
  // The server blocks SIGINT and SIGTERM in every thread and ignores SIGPIPE;
  // none of that may reach the child.
  IgnoreSigpipe();
  // The mask is changed only around Start and restored right after, so a blocked mask in the child
  // could only have been inherited at spawn.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  auto child = StartShell("grep -E '^Sig(Blk|Ign):' /proc/self/status");
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_NE(child, nullptr);
  auto lines = ReadLines(child->stdout_fd());
  child->Wait();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "SigBlk:\t0000000000000000");
  // Of the classic signals none is ignored (glibc's spawn leaves its own
  // internal signals 32 and 33 ignored; they are no concern here).
  ASSERT_EQ(lines[1].rfind("SigIgn:\t", 0), 0u) << lines[1];
  // SigIgn is a hex bit set in which bit n-1 stands for signal n, so the low 31 bits cover signals
  // 1 to 31.
  unsigned long long ignored = std::stoull(lines[1].substr(8), nullptr, 16);
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << lines[1];
}

TEST(ChildProcessTest, KillGroupEndsDescendantsThatIgnoreSigterm) {
  // The shell ignores SIGTERM, and the background sleep inherits that ignored disposition. The
  // shell prints the sleep's pid first so the grandchild can be checked later.
  auto child = StartShell("trap '' TERM; sleep 100 & echo $!; wait; wait");
  ASSERT_NE(child, nullptr);
  int grandchild = std::stoi(FirstLine(child->stdout_fd()));
  ASSERT_GT(grandchild, 0);
  auto start = std::chrono::steady_clock::now();
  // SIGTERM is ignored by both processes, so only the SIGKILL sent after the 100 ms grace period
  // ends the group.
  child->KillGroup(std::chrono::milliseconds(100));
  auto took = std::chrono::steady_clock::now() - start;
  child->Wait();
  EXPECT_TRUE(convtest::Reaped(child->pid()));
  EXPECT_TRUE(convtest::WaitDead(grandchild));
  // SIGTERM was ignored, so the SIGKILL came after the grace period.
  EXPECT_GE(took, std::chrono::milliseconds(100));
}

TEST(ChildProcessTest, KillGroupDoesNotWaitForAChildThatObeys) {
  auto child = StartShell("sleep 100 & echo $!; wait");
  ASSERT_NE(child, nullptr);
  int grandchild = std::stoi(FirstLine(child->stdout_fd()));
  auto start = std::chrono::steady_clock::now();
  // The group obeys SIGTERM, so KillGroup returns long before the 5 s grace period runs out.
  child->KillGroup(std::chrono::seconds(5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  child->Wait();
  EXPECT_TRUE(convtest::WaitDead(grandchild));
}

TEST(ChildProcessTest, SignalsStopOnceReaped) {
  auto child = StartShell("exit 0");
  ASSERT_NE(child, nullptr);
  child->Wait();
  // After Wait the child is gone, so InterruptGroup returns an error instead of signalling.
  auto st = child->InterruptGroup();
  EXPECT_FALSE(st.has_value());
  child->KillGroup();  // nothing to do, returns at once
}

// Dropping the ChildProcess without a Wait must still kill the sleeping child and reap it.
TEST(ChildProcessTest, DestructorKillsAndReaps) {
  pid_t pid;
  {
    auto child = StartShell("sleep 100");
    ASSERT_NE(child, nullptr);
    pid = child->pid();
  }
  EXPECT_TRUE(convtest::Reaped(pid));
}

TEST(ChildProcessTest, StartFailures) {
  testsupport::TempDir tmp;
  struct Case {
    const char* name;
    std::string bin;
    std::string cwd;
    std::string message_part;
  };
  // Each case must fail in Start with a message containing the given part. A bare name is searched
  // in PATH, a path is tried as given, a non-executable file is refused, and a missing cwd fails
  // at chdir.
  const Case cases[] = {
      {"bare name not in PATH", "ledgerlight-no-such-program", "",
       "\"ledgerlight-no-such-program\": executable file not found in $PATH"},
      {"missing path", tmp.str() + "/no-such-program", "", "no-such-program"},
      {"not executable", tmp.Write("plain.txt", "x"), "", "Permission denied"},
      {"missing folder", "sh", tmp.str() + "/gone", "chdir " + tmp.str() + "/gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options opts;
    opts.bin = c.bin;
    opts.args = {"-c", "true"};
    opts.cwd = c.cwd;
    auto child = ChildProcess::Start(opts);
    ASSERT_FALSE(child.has_value());
    EXPECT_NE(child.error().message().find(c.message_part), std::string::npos)
        << child.error().message();
  }
}

TEST(BufferedWriterTest, BrokenPipeIsAnErrorThatSticks) {
  // With SIGPIPE ignored, writing to a pipe that has no reader fails with EPIPE instead of killing
  // the test process.
  IgnoreSigpipe();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  BufferedWriter w(fds[1]);
  ASSERT_TRUE(w.Write("x").has_value());  // only buffered
  auto st = w.Flush();
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("Broken pipe"), std::string::npos) << st.error().message();
  // Once Flush has failed, every later Write and Flush fails as well.
  EXPECT_FALSE(w.Write("y").has_value());
  EXPECT_FALSE(w.Flush().has_value());
  ::close(fds[1]);
}

TEST(BufferedWriterTest, LargeWritesPassThrough) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string big(BufferedWriter::kSize * 2 + 10, 'a');
  std::string got;
  // A reader thread drains the pipe during the writes, so the writer never blocks on a full pipe.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  {
    BufferedWriter w(fds[1]);
    ASSERT_TRUE(w.Write("head:").has_value());
    ASSERT_TRUE(w.Write(big).has_value());
    ASSERT_TRUE(w.Write(":tail").has_value());
    // A write larger than the buffer passes through, so after the three writes less than kSize is
    // still held.
    EXPECT_LT(w.Buffered(), BufferedWriter::kSize);
    ASSERT_TRUE(w.Flush().has_value());
    EXPECT_EQ(w.Buffered(), 0u);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(got, "head:" + big + ":tail");
}

}  // namespace
}  // namespace conversation
