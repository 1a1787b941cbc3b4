// The command line: Go-style flags (one or two dashes, "-name value" or
// "-name=value", booleans take a value only after "="), parsing stops at the
// first argument that is not an option.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Options {
  std::string host = "localhost";
  std::string port = "8888";
  std::string dir;  // default: DefaultDir()
  std::int64_t idle_timeout_sec = 0;
  bool telemetry = false;
  std::string app_version;
  std::string machine_id;
  std::string platform;
};

enum class ParseOutcome { kRun, kHelp, kError };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kRun;
  Options options;
  std::string error;  // for kError: the first line printed
};

// Parses args (without the program name). `default_dir` is the default of -dir.
ParseResult Parse(const std::vector<std::string>& args, std::string_view default_dir);

// The usage listing, as printed for -h and after an error.
std::string Usage(std::string_view program, std::string_view default_dir);

// ~/.claude/projects, or ".claude/projects" when the home folder is unknown.
std::string DefaultDir();

// host:port, with an IPv6 host in brackets.
std::string ListenAddress(std::string_view host, std::string_view port);

}  // namespace cli
