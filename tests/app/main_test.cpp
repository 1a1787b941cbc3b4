// Runs the built program as a user would: command-line errors, the first scan
// and its log lines, a stop signal during that scan, a damaged or newer scan
// cache, and an orderly stop on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scancache/internal.h"
#include "scancache/scancache.h"
#include "scancache/sqlite.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace {

// The process id of a started program and the read end of the pipe that carries its standard
// error. The defaults of -1 are what `spawn` returns when it cannot make the pipe.
struct Child {
  pid_t pid = -1;
  int err_fd = -1;  // read end of the child's standard error
};

// Forks and runs the program under test with standard error sent into a new pipe and HOME set to
// the given folder. XDG_CONFIG_HOME is set or removed, and path_prefix, when given, goes in front
// of PATH so programs found there come first. The parent keeps only the read end.
Child spawn(const std::vector<std::string>& args, const std::string& home,
            const std::string& config_home = "", const std::string& path_prefix = "") {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    setenv("HOME", home.c_str(), 1);
    if (!path_prefix.empty()) {
      // With PATH unset, /usr/bin:/bin stands behind the prefix.
      std::string path = path_prefix + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
      setenv("PATH", path.c_str(), 1);
    }
    // An empty config_home removes any inherited XDG_CONFIG_HOME, so the data folder follows HOME,
    // as the cache path checks expect.
    if (config_home.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    }
    std::vector<char*> argv;
    std::string bin = LEDGERLIGHT_BIN;
    argv.push_back(bin.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // `execv` returns only on failure. Exit code 127 then reaches `waitExit`, and `_exit` skips
    // the forked copy's atexit handlers and stream flushing.
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  // Closing the parent's write end lets `readUntil` see end of file once the child and everything
  // that inherited its standard error have closed theirs. Otherwise reads would never return 0 and
  // each wait would last the full deadline.
  close(fds[1]);
  return {pid, fds[0]};
}

// Reads standard error until `needle` shows up or the time runs out.
std::string readUntil(int fd, const std::string& needle, std::string acc = "") {
  // Non-blocking reads return -1 at once when no data waits, so the loop keeps checking the
  // 20-second deadline instead of blocking in `read`.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  // The whole text is searched on each pass, so a needle already present in a passed-in acc ends
  // the wait at once.
  while (acc.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      acc.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // End of file: every write end is closed, usually because the child exited.
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return acc;
}

// Returns the exit code, or 128 plus the signal number when a signal killed the child; SIGTERM
// (15) gives 143. Expecting 0 after a signal therefore shows the program caught it and exited by
// itself.
int waitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(MainTest, BadOptionExitsTwoWithErrorAndUsage) {
  testsupport::TempDir home;
  Child c = spawn({"-bogus"}, home.str());
  // The needle is not expected in the output, so this read lasts until the child closes standard
  // error or the deadline passes.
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
  // Two project folders with one file each, one of them empty. The counts line expects 2 and 2, so
  // the empty file still counts.
  home.Write("projects/-p/s1.jsonl",
             R"({"type":"user","cwd":"/w/p","message":{"content":"hi"},"timestamp":"2026-01-01T00:00:00Z"})"
             "\n");
  home.Write("projects/-q/s2.jsonl", "");
  int port = testsupport::FreePort();
  Child c = spawn({"-dir", home.str() + "/projects", "-port", std::to_string(port)}, home.str());
  std::string err = readUntil(c.err_fd, "服务启动");
  EXPECT_NE(err.find("扫描会话目录: " + home.str() + "/projects"), std::string::npos) << err;
  EXPECT_NE(err.find("扫描完成: 2 仓库 / 2 会话, 耗时 "), std::string::npos) << err;
  // Log lines carry the date and time prefix.
  EXPECT_TRUE(err.size() > 20 && err[4] == '/' && err[7] == '/' && err[13] == ':') << err;
  EXPECT_NE(err.find("服务启动: http://localhost:" + std::to_string(port)), std::string::npos) << err;
  // The cache went into the data folder under the home folder.
  testsupport::HttpReply health;
  // Polls up to 100 times, 20 ms apart (about two seconds), until the health endpoint answers 200.
  for (int i = 0; i < 100 && health.status != 200; ++i) {
    health = testsupport::Get(static_cast<std::uint16_t>(port), "/api/healthz");
    if (health.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(health.status, 200);
  // Under HOME because `spawn` removed XDG_CONFIG_HOME.
  EXPECT_TRUE(std::filesystem::exists(home.str() + "/.config/ledgerlight/cache.db"));
  kill(c.pid, SIGTERM);
  // Passing err back keeps the startup lines and continues the search from them.
  err = readUntil(c.err_fd, "收到退出信号", err);
  EXPECT_EQ(waitExit(c.pid), 0);
  EXPECT_NE(err.find("收到退出信号，关闭活跃会话…"), std::string::npos) << err;
  close(c.err_fd);
}

TEST(MainTest, PortInUseExitsOneAfterTheScan) {
  testsupport::TempDir home;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The struct was value-initialised, so sin_port is 0 and the kernel picks a free port.
  // `getsockname` then reads back which one.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // No -dir, so the default folder under the empty HOME is scanned first. Listening on the taken
  // port must then fail with exit code 1.
  Child c = spawn({"-host", "127.0.0.1", "-port", std::to_string(ntohs(a.sin_port))}, home.str());
  std::string err = readUntil(c.err_fd, "\x01never");
  EXPECT_EQ(waitExit(c.pid), 1);
  EXPECT_NE(err.find("扫描完成"), std::string::npos) << err;
  EXPECT_NE(err.find("服务退出: listen tcp 127.0.0.1:"), std::string::npos) << err;
  // Closed only after the program exited, so the port stayed taken for the whole run.
  close(fd);
  close(c.err_fd);
}

TEST(MainTest, UnwritableDataFolderFallsBackToTheFullScan) {
  testsupport::TempDir home;
  home.Write("projects/-p/s1.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"hi\"}}\n");
  // XDG_CONFIG_HOME names a regular file, so no data folder can be made under it. The program must
  // log the fallback and still scan and serve.
  std::string blocker = home.Write("config-is-a-file", "x");
  int port = testsupport::FreePort();
  Child c = spawn({"-dir", home.str() + "/projects", "-port", std::to_string(port)}, home.str(),
                  blocker);
  std::string err = readUntil(c.err_fd, "服务启动");
  EXPECT_NE(err.find("扫描缓存不可用,回退全量扫描: "), std::string::npos) << err;
  EXPECT_NE(err.find("扫描完成: 1 仓库 / 1 会话"), std::string::npos) << err;
  testsupport::HttpReply list;
  for (int i = 0; i < 100 && list.status != 200; ++i) {
    list = testsupport::Get(static_cast<std::uint16_t>(port), "/api/sessions");
    if (list.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(list.body.find("\"total\":1"), std::string::npos) << list.body;
  kill(c.pid, SIGTERM);
  EXPECT_EQ(waitExit(c.pid), 0);
  close(c.err_fd);
}

// True while a process with this id exists and is not a zombie.
bool alive(int pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return false;
  // The name in parentheses may hold spaces or ')', so the last ')' is the anchor and the state
  // letter is two characters after it. In "123 (claude) S" the ')' is at index 11 and S at 13.
  std::size_t close = stat.rfind(')');
  // A zombie counts as gone: a killed child stays listed until its parent reaps it.
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(MainTest, StoppingTheServerEndsARunningConversation) {
  testsupport::TempDir home;
  std::string work = home.Mkdir("work");
  std::string bin = home.Mkdir("bin");
  // A link named claude in the folder `spawn` puts first on PATH, so the program runs the fake
  // script.
  std::filesystem::create_symlink(testsupport::SourceDir() + "/tests/conversation/fake_claude.py",
                                  bin + "/claude");
  home.Write("projects/-w/s1.jsonl", "{\"type\":\"user\",\"cwd\":\"" + work +
                                         "\",\"message\":{\"content\":\"hi\"}}\n");
  int port = testsupport::FreePort();
  Child c = spawn({"-dir", home.str() + "/projects", "-port", std::to_string(port)}, home.str(), "",
                  bin);
  std::string err = readUntil(c.err_fd, "服务启动");
  testsupport::HttpReply sent;
  // Retries only while status is 0, taken here as no connection yet. Any other status ends the
  // loop and must be 200.
  for (int i = 0; i < 100 && sent.status != 200; ++i) {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.target = "/api/sessions/s1/messages";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = R"({"text":"HANG"})";
    sent = testsupport::Http(static_cast<std::uint16_t>(port), r);
    if (sent.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(sent.status, 200) << sent.body;
  int child = 0;
  for (int i = 0; i < 250 && child == 0; ++i) {
    std::string log = testsupport::ReadFile(work + "/fake-claude.log.jsonl");
    std::size_t at = log.find("\"pid\": ");
    // Seven is the length of the "pid" key text with its colon and space, so `atoi` starts at the
    // first digit.
    if (at != std::string::npos) child = std::atoi(log.c_str() + at + 7);
    if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(alive(child));
  kill(c.pid, SIGTERM);
  EXPECT_EQ(waitExit(c.pid), 0);
  err = readUntil(c.err_fd, "收到退出信号", err);
  EXPECT_NE(err.find("收到退出信号，关闭活跃会话…"), std::string::npos) << err;
  // Allows the conversation process up to two seconds to end after the server exits.
  for (int i = 0; i < 100 && alive(child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(alive(child));
  close(c.err_fd);
}

TEST(MainTest, AStopSignalDuringTheFirstScanEndsTheProgram) {
  testsupport::TempDir home;
  // A generated corpus of a few large sessions, linked under a thousand names:
  // gigabytes to read, which takes seconds, from a few megabytes on disk.
  const std::string gen = home.str() + "/gen";
  const std::string cmd = "python3 " + testsupport::SourceDir() + "/tests/fixtures/gen.py --out " +
                          gen + " --sessions 4 --projects 1 --target-mb 8 --no-hostile --quiet";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<std::filesystem::path> sources;
  // Keeps regular .jsonl files that are not inside a folder named subagents.
  for (const auto& e : std::filesystem::recursive_directory_iterator(gen)) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl" &&
        e.path().parent_path().filename() != "subagents") {
      sources.push_back(e.path());
    }
  }
  ASSERT_FALSE(sources.empty());
  constexpr int kLinks = 1000;
  // Spreads the links over ten folders, cycling through the sources. With four sources, link 5
  // goes into -p5 and points at sources[1]. Each name is scanned as its own session while the disk
  // holds only the generated files.
  for (int i = 0; i < kLinks; ++i) {
    std::string folder = home.Mkdir("projects/-p" + std::to_string(i % 10));
    std::filesystem::create_hard_link(sources[i % sources.size()],
                                      folder + "/s" + std::to_string(i) + ".jsonl");
  }

  Child c = spawn({"-dir", home.str() + "/projects", "-port", std::to_string(testsupport::FreePort())},
                  home.str());
  std::string err = readUntil(c.err_fd, "扫描会话目录");
  kill(c.pid, SIGINT);
  // 0 rather than 130 (128 + SIGINT) shows the signal was handled mid-scan.
  EXPECT_EQ(waitExit(c.pid), 0);
  err = readUntil(c.err_fd, "\x01never", err);
  EXPECT_NE(err.find("收到退出信号，关闭活跃会话…"), std::string::npos) << err;
  EXPECT_EQ(err.find("扫描完成"), std::string::npos) << "the scan ran to its end:\n" << err;
  EXPECT_EQ(err.find("服务启动"), std::string::npos) << err;
  close(c.err_fd);

  // The scan stored nothing of itself, and the cache is sound.
  auto cache = scancache::Cache::Open(home.str() + "/.config/ledgerlight/cache.db");
  ASSERT_TRUE(cache) << cache.error().message();
  // An empty path means the cache was not moved aside as damaged.
  EXPECT_EQ((*cache)->MovedAside().path, "");
  auto rows = Db(**cache).Prepare("SELECT COUNT(*) FROM sessions");
  ASSERT_TRUE(rows);
  auto row = rows->Step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(rows->Int(0), 0);
}

TEST(MainTest, ADamagedCacheIsMovedAsideAndANewerOneLeftAlone) {
  struct {
    const char* name;
    bool newer;  // a sound cache from a newer schema; otherwise garbage
    const char* line;
  } cases[] = {
      {"garbage", false, "扫描缓存已损坏,已移至 "},
      {"newer schema", true, "扫描缓存不可用,回退全量扫描: cache schema 99 is newer"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    testsupport::TempDir home;
    home.Write("projects/-p/s1.jsonl", "{\"type\":\"user\",\"message\":{\"content\":\"hi\"}}\n");
    const std::string db = home.str() + "/.config/ledgerlight/cache.db";
    if (tc.newer) {
      // A real cache marked as schema 99. made leaves scope at the end of this branch, before the
      // program starts.
      auto made = scancache::Cache::Open(db);
      ASSERT_TRUE(made);
      ASSERT_TRUE(SetMeta(**made, "schema_version", "99"));
    } else {
      home.Write(".config/ledgerlight/cache.db", std::string(10000, 'x'));
    }
    int port = testsupport::FreePort();
    Child c = spawn({"-dir", home.str() + "/projects", "-port", std::to_string(port)}, home.str());
    std::string err = readUntil(c.err_fd, "服务启动");
    EXPECT_NE(err.find(tc.line), std::string::npos) << err;
    EXPECT_NE(err.find("扫描完成: 1 仓库 / 1 会话"), std::string::npos) << err;
    kill(c.pid, SIGTERM);
    EXPECT_EQ(waitExit(c.pid), 0);
    close(c.err_fd);

    // Counts files renamed with the cache.db.corrupt- prefix: one for garbage, none for the newer
    // cache.
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.str() + "/.config/ledgerlight")) {
      if (e.path().filename().string().starts_with("cache.db.corrupt-")) aside++;
    }
    EXPECT_EQ(aside, tc.newer ? 0 : 1);
    // The garbage was replaced by a cache that holds this start's scan; the
    // newer cache was not touched.
    auto cache = scancache::Cache::Open(db);
    if (tc.newer) {
      // Still schema 99, so opening fails here as it did for the program.
      EXPECT_FALSE(cache);
    } else {
      ASSERT_TRUE(cache);
      EXPECT_EQ(GetMeta(**cache, "scan_dir"), home.str() + "/projects");
    }
  }
}

TEST(MainTest, MissingProjectsFolderIsAnEmptyScan) {
  testsupport::TempDir home;
  // The --name=value form, with a folder that does not exist: an empty scan, not an error.
  Child c = spawn({"--dir=" + home.str() + "/nope", "-port", std::to_string(testsupport::FreePort())},
                  home.str());
  std::string err = readUntil(c.err_fd, "会话, 耗时");
  EXPECT_NE(err.find("扫描完成: 0 仓库 / 0 会话"), std::string::npos) << err;
  kill(c.pid, SIGINT);
  EXPECT_EQ(waitExit(c.pid), 0);
  close(c.err_fd);
}

}  // namespace
