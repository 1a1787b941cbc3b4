// Helpers for the conversation tests: the fake `claude` program, reading
// frames with a deadline, and reading what the fake and the dump recorded.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "conversation/conversation.h"
#include "support/temp_dir.h"

namespace convtest {

using conversation::Frame;
using conversation::FrameQueue;

// Generous: a healthy run finishes in well under a second.
inline constexpr std::chrono::seconds kWait{10};

inline std::string FakeClaude() {
  return testsupport::SourceDir() + "/tests/conversation/fake_claude.py";
}

inline bool RawHas(const Frame& f, std::string_view needle) {
  return f.kind == "raw" && f.raw && f.raw->find(needle) != std::string::npos;
}

// "kind" or "kind:state", joined with commas: compact for exact comparisons.
inline std::string Kinds(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& f : frames) {
    if (!out.empty()) out += ',';
    out += f.kind;
    if (f.state) out += ":" + std::string(StateName(*f.state));
  }
  return out;
}

struct Collected {
  std::vector<Frame> frames;
  bool matched = false;  // the predicate accepted a frame (the last one)
  bool ended = false;    // the queue ended
};

// Pops frames until `done` accepts one, the queue ends, or the time is up.
inline Collected ReadUntil(FrameQueue& q, const std::function<bool(const Frame&)>& done,
                           std::chrono::milliseconds timeout = kWait) {
  Collected c;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return c;
    auto w = q.PopFor(left);
    if (!w.ready) return c;
    if (!w.frame) {
      c.ended = true;
      return c;
    }
    c.frames.push_back(std::move(*w.frame));
    if (done(c.frames.back())) {
      c.matched = true;
      return c;
    }
  }
}

inline Collected ReadUntilKind(FrameQueue& q, std::string_view kind) {
  return ReadUntil(q, [&](const Frame& f) { return f.kind == kind; });
}

inline Collected ReadToEnd(FrameQueue& q) {
  return ReadUntil(q, [](const Frame&) { return false; });
}

// The frames already queued, without waiting.
inline std::vector<Frame> Drain(FrameQueue& q) {
  std::vector<Frame> out;
  for (;;) {
    auto w = q.PopFor(std::chrono::milliseconds(0));
    if (!w.frame) return out;
    out.push_back(std::move(*w.frame));
  }
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What the fake recorded in its working folder.
struct FakeLog {
  struct Start {
    int pid = 0;
    std::vector<std::string> args;
    std::string cwd;
    std::string argv0;
  };
  std::vector<Start> starts;
  std::vector<std::string> stdin_lines;  // raw, LF included
};

inline FakeLog ReadFakeLog(const std::string& cwd) {
  FakeLog log;
  simdjson::dom::parser parser;
  for (const std::string& line : Lines(cwd + "/fake-claude.log.jsonl")) {
    simdjson::dom::element e = parser.parse(line);
    std::string_view event = e["event"];
    if (event == "start") {
      FakeLog::Start s;
      s.pid = static_cast<int>(int64_t(e["pid"]));
      for (auto a : e["args"].get_array()) s.args.emplace_back(std::string_view(a));
      s.cwd = std::string(std::string_view(e["cwd"]));
      s.argv0 = std::string(std::string_view(e["argv0"]));
      log.starts.push_back(std::move(s));
    } else {
      log.stdin_lines.emplace_back(std::string_view(e["line"]));
    }
  }
  return log;
}

struct DumpRecord {
  int64_t ts = 0;
  std::string dir;
  std::string line;
};

inline std::vector<DumpRecord> ReadDump(const std::string& path) {
  std::vector<DumpRecord> out;
  simdjson::dom::parser parser;
  for (const std::string& line : Lines(path)) {
    simdjson::dom::object o = parser.parse(line);
    DumpRecord r;
    // Keys in this order: ts, dir, line.
    std::vector<std::string_view> keys;
    for (auto field : o) keys.push_back(field.key);
    EXPECT_EQ(keys, (std::vector<std::string_view>{"ts", "dir", "line"})) << line;
    r.ts = int64_t(o["ts"]);
    r.dir = std::string(std::string_view(o["dir"]));
    r.line = std::string(std::string_view(o["line"]));
    out.push_back(std::move(r));
  }
  return out;
}

inline std::vector<std::string> DumpLines(const std::vector<DumpRecord>& recs,
                                          std::string_view dir) {
  std::vector<std::string> out;
  for (const auto& r : recs) {
    if (r.dir == dir) out.push_back(r.line);
  }
  return out;
}

// Our own child has been reaped: it is no zombie of ours.
inline bool Reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// A process that is gone, or only a zombie left for its (new) parent to reap.
inline bool Dead(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto paren = all.rfind(')');
  return paren == std::string::npos || (paren + 2 < all.size() && all[paren + 2] == 'Z');
}

// Waits (polling, with a deadline) until the process is dead.
inline bool WaitDead(pid_t pid, std::chrono::milliseconds timeout = kWait) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Dead(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The "pid" of the first raw frame containing `marker`, 0 when none.
inline int PidFromRaw(const std::vector<Frame>& frames, std::string_view marker) {
  simdjson::dom::parser parser;
  for (const Frame& f : frames) {
    if (!RawHas(f, marker)) continue;
    int64_t pid = 0;
    if (parser.parse(*f.raw)["pid"].get(pid) == simdjson::SUCCESS) return static_cast<int>(pid);
  }
  return 0;
}

}  // namespace convtest
