// The program entry: reads the command line, runs the first scan of the
// projects folder, then waits for SIGINT/SIGTERM or the shutdown trigger and
// shuts down in order.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/shutdown_trigger.h"
#include "base/time.h"
#include "cli/options.h"
#include "scanner/index.h"
#include "scanner/scanner.h"

namespace {

enum StopReason : int { kStopTrigger = 0, kStopSignal = 1 };

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any thread starts so that every thread
  // inherits the mask and only the waiter below takes them; their default
  // action stays off for the life of the process.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string default_dir = cli::DefaultDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::ParseResult parsed = cli::Parse(args, default_dir);
  const char* program = argc > 0 ? argv[0] : "ledgerlight";
  if (parsed.outcome == cli::ParseOutcome::kHelp) {
    std::fputs(cli::Usage(program, default_dir).c_str(), stderr);
    return 0;
  }
  if (parsed.outcome == cli::ParseOutcome::kError) {
    std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), cli::Usage(program, default_dir).c_str());
    return 2;
  }
  const cli::Options& opts = parsed.options;

  base::Logf("扫描会话目录: {}", opts.dir);
  const auto start = std::chrono::steady_clock::now();

  auto store = scanner::Store::NewWith(opts.dir, scanner::ScanAll);
  store->rebuild();
  model::RepoTree tree = store->RepoTree();
  auto elapsed = std::chrono::steady_clock::now() - start;
  auto ms = std::chrono::round<std::chrono::milliseconds>(elapsed);
  base::Logf("扫描完成: {} 仓库 / {} 会话, 耗时 {}", tree.Repos.size(), tree.TotalSessions,
             base::FormatDuration(std::chrono::nanoseconds(ms).count()));

  base::ShutdownTrigger trigger;

  std::thread([&trigger, stop_signals] {
    int sig = 0;
    if (sigwait(&stop_signals, &sig) == 0) trigger.Fire(kStopSignal);
  }).detach();

  trigger.Wait();
  if (trigger.Reason() == kStopSignal) {
    base::Logf("收到退出信号，关闭活跃会话…");
  } else {
    base::Logf("空闲自退 / 主动关闭，关闭活跃会话…");
  }
  return 0;
}
