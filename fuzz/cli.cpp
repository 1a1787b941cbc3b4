// The command-line parser over arbitrary argument lists (the input split at
// NUL bytes). Invariants: an error always says what went wrong; the options
// of a successful parse, written back as "-name=value" arguments, parse to
// the same options.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/internal.h"
#include "cli/options.h"
#include "fuzz_support.h"

namespace {

// Compares the eight fields that the kRun case writes back as arguments, so an option that is not
// listed here is not covered by the round trip.
bool same(const cli::Options& a, const cli::Options& b) {
  return a.host == b.host && a.port == b.port && a.dir == b.dir &&
         a.idle_timeout_sec == b.idle_timeout_sec && a.telemetry == b.telemetry &&
         a.app_version == b.app_version && a.machine_id == b.machine_id && a.platform == b.platform;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  // The loop condition is pos <= size, so the input "a\0" gives the arguments "a" and "", and an
  // empty input still gives one empty argument.
  for (std::size_t pos = 0; pos <= in.size();) {
    std::size_t nul = in.find('\0', pos);
    if (nul == std::string_view::npos) nul = in.size();
    args.emplace_back(in.substr(pos, nul - pos));
    pos = nul + 1;
  }

  // A different default directory is given on the second parse, so the round trip can only match
  // because the directory is written back explicitly.
  cli::ParseResult r = cli::Parse(args, "/default/projects");
  switch (r.outcome) {
    case cli::ParseOutcome::kHelp:
      LL_FUZZ_CHECK(!cli::Usage("ledgerlight", "/default/projects").empty());
      break;
    case cli::ParseOutcome::kError:
      LL_FUZZ_CHECK(!r.error.empty());
      break;
    case cli::ParseOutcome::kRun: {
      const cli::Options& o = r.options;
      // The port uses the double-dash form and the others the single-dash form, so both spellings
      // are exercised. The trailing "rest" argument must leave the outcome at kRun.
      std::vector<std::string> back = {
          "-host=" + o.host,
          "--port=" + o.port,
          "-dir=" + o.dir,
          "-idle-timeout=" + std::to_string(o.idle_timeout_sec),
          std::string("-telemetry=") + (o.telemetry ? "true" : "false"),
          "-app-version=" + o.app_version,
          "-machine-id=" + o.machine_id,
          "-platform=" + o.platform,
          "rest",
      };
      cli::ParseResult again = cli::Parse(back, "/elsewhere");
      LL_FUZZ_CHECK(again.outcome == cli::ParseOutcome::kRun, again.error);
      LL_FUZZ_CHECK(same(again.options, o));
      (void)cli::ListenAddress(o.host, o.port);
      break;
    }
  }
  (void)cli::defaultDirFor(in.substr(0, in.find('\0')));
  return 0;
}
