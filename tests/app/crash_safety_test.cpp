// Crash safety: the program killed with SIGKILL at random moments (during its
// first scan, and while annotation and title changes are in flight) never
// leaves a damaged store behind. After every kill:
//  - annotations.json decodes and holds every change acknowledged before the
//    kill (or the one change in flight after it);
//  - every transcript is its original bytes followed by whole title records,
//    every acknowledged title among them, in order;
//  - cache.db passes SQLite's check, and the next start lists every session
//    with the title its transcript ends with.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "annotations/annotations.h"
#include "annotations/internal.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRounds = 100;
constexpr int kAnnotationWriters = 3;
const std::vector<std::string> kSessions = {"c0a1b2c3-0000-4000-8000-000000000001",
                                            "c0a1b2c3-0000-4000-8000-000000000002",
                                            "c0a1b2c3-0000-4000-8000-000000000003"};
// Sessions 0 and 1 get titles; session 2 is only read.
constexpr int kTitled = 2;

// The program as a child process, killed and reaped when the object goes.
class Server {
 public:
  Server(const std::string& home, const std::string& projects, int port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      std::string bin = LEDGERLIGHT_BIN;
      std::string p = std::to_string(port);
      execl(bin.c_str(), bin.c_str(), "-host", "127.0.0.1", "-port", p.c_str(), "-dir",
            projects.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Server() { Kill(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Polls the health endpoint until it answers.
  bool WaitReady(std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (testsupport::Get(static_cast<std::uint16_t>(port_), "/api/healthz").status == 200) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }

 private:
  pid_t pid_ = -1;
  int port_;
};

std::string transcript(const std::string& id, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += R"({"type":"user","cwd":"/w/app","sessionId":")" + id +
         R"(","timestamp":"2026-01-01T10:00:0)" + std::to_string(i % 10) +
         R"(Z","message":{"role":"user","content":"question )" + std::to_string(i) + "\"}}\n";
    s +=
        R"({"type":"assistant","sessionId":")" + id + R"(","timestamp":"2026-01-01T10:00:0)" +
        std::to_string(i % 10) + R"(Z","requestId":"r)" + std::to_string(i) +
        R"(","message":{"id":"m)" + std::to_string(i) +
        R"(","model":"claude-sonnet-4-6","content":[{"type":"text","text":"answer"}],"usage":{"input_tokens":3,"output_tokens":5}}})"
        "\n";
  }
  return s;
}

std::string titleRecord(const std::string& id, const std::string& title) {
  return R"({"type":"custom-title","customTitle":")" + title + R"(","sessionId":")" + id + "\"}";
}

// What the writers sent and what was acknowledged, per key, as counters that
// grow over all rounds (the value written is "v<counter>").
struct Progress {
  std::atomic<int> sent{0};
  std::atomic<int> acked{0};
};

std::string sqliteCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    result = std::string("open: ") + sqlite3_errmsg(db);
  } else {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
      result = std::string("prepare: ") + sqlite3_errmsg(db);
    } else if (sqlite3_step(st) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } else {
      result = std::string("step: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return result;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    projects_ = home_.Mkdir("projects/-w-app");
    for (std::size_t i = 0; i < kSessions.size(); ++i) {
      original_.push_back(transcript(kSessions[i], 20 + static_cast<int>(i) * 15));
      home_.Write("projects/-w-app/" + kSessions[i] + ".jsonl", original_.back());
    }
  }

  std::string path(std::size_t i) const { return projects_ + "/" + kSessions[i] + ".jsonl"; }

  // The annotation file decodes and holds, for each writer's id, a change
  // between the last acknowledged one and the last sent one.
  void checkAnnotations(const std::vector<Progress>& notes) {
    const std::string file = home_.str() + "/config/ledgerlight/annotations.json";
    EXPECT_FALSE(std::filesystem::exists(file + ".corrupt")) << "the store was set aside";
    std::string text = testsupport::ReadFile(file);
    if (!std::filesystem::exists(file)) {
      for (const Progress& p : notes) ASSERT_EQ(p.acked.load(), 0) << "annotations.json lost";
      return;
    }
    auto decoded = annotations::Decode(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    for (int w = 0; w < kAnnotationWriters; ++w) {
      const int acked = notes[w].acked.load(), sent = notes[w].sent.load();
      auto it = decoded->find("a" + std::to_string(w));
      if (acked == 0 && it == decoded->end()) continue;
      ASSERT_NE(it, decoded->end()) << "entry a" << w << " lost after " << acked << " changes";
      const std::string& note = it->second.note;
      ASSERT_TRUE(note.starts_with("v")) << note;
      const int got = std::atoi(note.c_str() + 1);
      EXPECT_GE(got, acked) << "an acknowledged change of a" << w << " is missing";
      EXPECT_LE(got, sent);
      ASSERT_TRUE(it->second.tags.has_value());
      EXPECT_EQ(*it->second.tags, std::vector<std::string>{"t" + std::to_string(got)});
    }
  }

  // Each transcript is its original bytes, then whole title records in the
  // order they were sent, including every acknowledged one. Returns the last
  // title of each transcript ("" for none).
  std::vector<std::string> checkTranscripts(const std::vector<Progress>& titles) {
    std::vector<std::string> last(kSessions.size());
    for (std::size_t i = 0; i < kSessions.size(); ++i) {
      std::string text = testsupport::ReadFile(path(i));
      EXPECT_TRUE(text.starts_with(original_[i])) << "transcript " << i << " changed";
      if (!text.starts_with(original_[i])) continue;
      std::string rest = text.substr(original_[i].size());
      EXPECT_TRUE(rest.empty() || rest.back() == '\n') << "a torn title record in " << i;
      int prev = 0;
      std::size_t pos = 0;
      while (pos < rest.size()) {
        std::size_t nl = rest.find('\n', pos);
        if (nl == std::string::npos) break;
        std::string line = rest.substr(pos, nl - pos);
        pos = nl + 1;
        const std::string head = R"({"type":"custom-title","customTitle":"v)";
        if (!line.starts_with(head)) {
          ADD_FAILURE() << "not a title record in " << i << ": " << line;
          break;
        }
        const int n = std::atoi(line.c_str() + head.size());
        EXPECT_EQ(line, titleRecord(kSessions[i], "v" + std::to_string(n)));
        EXPECT_GT(n, prev) << "titles out of order in " << i;
        prev = n;
        last[i] = "v" + std::to_string(n);
      }
      if (static_cast<int>(i) < kTitled) {
        EXPECT_GE(prev, titles[i].acked.load())
            << "an acknowledged title of " << i << " is missing";
        EXPECT_LE(prev, titles[i].sent.load());
      } else {
        EXPECT_EQ(prev, 0);
      }
    }
    return last;
  }

  // The cache passes SQLite's own check (when the program got to create it).
  void checkCache() {
    const std::string db = home_.str() + "/config/ledgerlight/cache.db";
    if (!std::filesystem::exists(db)) return;
    EXPECT_EQ(sqliteCheck(db), "ok");
  }

  testsupport::TempDir home_;
  std::string projects_;
  std::vector<std::string> original_;
};

TEST_F(CrashSafetyTest, KilledAtRandomMomentsLosesNothingAcknowledged) {
  std::mt19937 rng(20260101);
  std::vector<Progress> notes(kAnnotationWriters);
  std::vector<Progress> titles(kTitled);
  std::vector<std::string> last_titles(kSessions.size());
  int killed_while_writing = 0;

  for (int round = 0; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Server srv(home_.str(), home_.str() + "/projects", testsupport::FreePort());
    // One round in five kills during the start (the first scan writes the
    // cache); the others once the server answers, while changes are in flight.
    const bool during_start = round % 5 == 1;
    if (during_start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 60));
      srv.Kill();
    } else {
      ASSERT_TRUE(srv.WaitReady(std::chrono::seconds(30))) << "the server did not start";
      // What the previous rounds left: every session listed, with the title
      // its transcript ends with.
      testsupport::HttpReply list = testsupport::Get(srv.port(), "/api/sessions?limit=50");
      ASSERT_EQ(list.status, 200);
      for (std::size_t i = 0; i < kSessions.size(); ++i) {
        EXPECT_NE(list.body.find(kSessions[i]), std::string::npos) << list.body;
        if (!last_titles[i].empty()) {
          EXPECT_NE(list.body.find("\"title\":\"" + last_titles[i] + "\""), std::string::npos)
              << "session " << i << " should be titled " << last_titles[i] << ": " << list.body;
        }
      }
      if (round == kRounds) break;

      std::atomic<bool> stop{false};
      std::vector<std::thread> writers;
      for (int w = 0; w < kAnnotationWriters; ++w) {
        writers.emplace_back([&, w] {
          while (!stop.load()) {
            const int n = notes[w].sent.load() + 1;
            notes[w].sent.store(n);
            testsupport::HttpRequest req;
            req.method = "PUT";
            req.target = "/api/sessions/a" + std::to_string(w) + "/annotation";
            req.headers = {{"Content-Type", "application/json"}};
            req.body = R"({"starred":true,"note":"v)" + std::to_string(n) + R"(","tags":["t)" +
                       std::to_string(n) + "\"]}";
            if (testsupport::Http(srv.port(), req).status != 200) return;
            notes[w].acked.store(n);
          }
        });
      }
      for (int t = 0; t < kTitled; ++t) {
        writers.emplace_back([&, t] {
          while (!stop.load()) {
            const int n = titles[t].sent.load() + 1;
            titles[t].sent.store(n);
            testsupport::HttpRequest req;
            req.method = "PUT";
            req.target = "/api/sessions/" + kSessions[t] + "/title";
            req.headers = {{"Content-Type", "application/json"}};
            req.body = R"({"title":"v)" + std::to_string(n) + "\"}";
            if (testsupport::Http(srv.port(), req).status != 200) return;
            titles[t].acked.store(n);
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 150));
      srv.Kill();
      stop.store(true);
      for (auto& th : writers) th.join();
      ++killed_while_writing;
    }
    checkAnnotations(notes);
    last_titles = checkTranscripts(titles);
    checkCache();
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(killed_while_writing, 80);
  // The rounds did put changes in flight.
  EXPECT_GT(notes[0].acked.load(), kRounds);
  EXPECT_GT(titles[0].acked.load(), kRounds / 2);
}

}  // namespace
