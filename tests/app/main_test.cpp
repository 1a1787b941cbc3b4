// Runs the built program as a user would: command-line errors, the first scan
// and its log lines, and an orderly stop on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Child {
  pid_t pid = -1;
  int err_fd = -1;  // read end of the child's standard error
};

Child spawn(const std::vector<std::string>& args, const std::string& home) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::vector<char*> argv;
    std::string bin = LEDGERLIGHT_BIN;
    argv.push_back(bin.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads standard error until `needle` shows up or the time runs out.
std::string readUntil(int fd, const std::string& needle, std::string acc = "") {
  fcntl(fd, F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (acc.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      acc.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return acc;
}

int waitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MainTest, BadOptionExitsTwoWithErrorAndUsage) {
  testsupport::TempDir home;
  Child c = spawn({"-bogus"}, home.str());
  std::string err = readUntil(c.err_fd, "\x01never");
  EXPECT_EQ(waitExit(c.pid), 2);
  EXPECT_NE(err.find("flag provided but not defined: -bogus"), std::string::npos) << err;
  EXPECT_NE(err.find("Usage of"), std::string::npos) << err;
  close(c.err_fd);
}

TEST(MainTest, HelpExitsZero) {
  testsupport::TempDir home;
  Child c = spawn({"-h"}, home.str());
  std::string err = readUntil(c.err_fd, "\x01never");
  EXPECT_EQ(waitExit(c.pid), 0);
  EXPECT_NE(err.find("-idle-timeout int"), std::string::npos) << err;
  close(c.err_fd);
}

TEST(MainTest, ScansThenStopsOnSigterm) {
  testsupport::TempDir home;
  home.Write("projects/-p/s1.jsonl",
             R"({"type":"user","cwd":"/w/p","message":{"content":"hi"},"timestamp":"2026-01-01T00:00:00Z"})"
             "\n");
  home.Write("projects/-q/s2.jsonl", "");
  Child c = spawn({"-dir", home.str() + "/projects"}, home.str());
  std::string err = readUntil(c.err_fd, "会话, 耗时");
  EXPECT_NE(err.find("扫描会话目录: " + home.str() + "/projects"), std::string::npos) << err;
  EXPECT_NE(err.find("扫描完成: 2 仓库 / 2 会话, 耗时 "), std::string::npos) << err;
  // Log lines carry the date and time prefix.
  EXPECT_TRUE(err.size() > 20 && err[4] == '/' && err[7] == '/' && err[13] == ':') << err;
  kill(c.pid, SIGTERM);
  err = readUntil(c.err_fd, "收到退出信号", err);
  EXPECT_EQ(waitExit(c.pid), 0);
  EXPECT_NE(err.find("收到退出信号，关闭活跃会话…"), std::string::npos) << err;
  close(c.err_fd);
}

TEST(MainTest, MissingProjectsFolderIsAnEmptyScan) {
  testsupport::TempDir home;
  Child c = spawn({"--dir=" + home.str() + "/nope"}, home.str());
  std::string err = readUntil(c.err_fd, "会话, 耗时");
  EXPECT_NE(err.find("扫描完成: 0 仓库 / 0 会话"), std::string::npos) << err;
  kill(c.pid, SIGINT);
  EXPECT_EQ(waitExit(c.pid), 0);
  close(c.err_fd);
}

}  // namespace
