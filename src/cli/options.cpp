/*
 * Parses Go-style command-line flags into Options and prints their usage listing; the kFlags table
 * drives both. Parse walks the arguments, splits "name=value" and looks the name up in the table.
 * By the flag's kind, it then reads a boolean with parseBool, an integer with parseInt or a string
 * with setString. The first failure returns kError with a Go-worded message, and -h or -help
 * returns kHelp. The remaining functions build the default projects folder from HOME and format a
 * listen address.
 */
#include "cli/options.h"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "appdir/appdir.h"
#include "cli/internal.h"

namespace cli {

namespace {

enum class Kind { kString, kInt, kBool };

struct Flag {
  std::string_view name;
  Kind kind;
  std::string_view usage;
};

// Listed in name order, as the usage listing shows them.
constexpr Flag kFlags[] = {
    {"app-version", Kind::kString, "插件版本（遥测 tag，按版本对比）"},
    {"dir", Kind::kString, "Claude projects 目录"},
    {"host", Kind::kString, "监听地址（公网暴露用 0.0.0.0，注意无鉴权）"},
    {"idle-timeout", Kind::kInt, "空闲多少秒后自动退出（0=永不；供 VSCode 扩展托管多窗口共享用）"},
    {"machine-id", Kind::kString, "匿名机器 ID（vscode.env.machineId，遥测稳定身份）"},
    {"platform", Kind::kString, "运行平台 darwin|win32|linux（遥测 OS 维度）"},
    {"port", Kind::kString, "HTTP 监听端口"},
    {"telemetry", Kind::kBool, "启用遥测转发到 Umami（唯一对外出口，见 internal/telemetry）"},
};

// Linear scan with an exact, case-sensitive match; nullptr for an unknown name.
const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::optional<bool> parseBool(std::string_view s) {
  // Only these six spellings per value are accepted; "yes", "on" or the empty text give nullopt.
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    return false;
  }
  return std::nullopt;
}

// Integer syntax of the flag: optional sign, then decimal, 0x hex, 0o/0 octal
// or 0b binary digits, with single underscores allowed between digits after a
// base prefix. Returns the error text on failure.
std::optional<std::string> parseInt(std::string_view s, std::int64_t& out) {
  if (s.empty()) return "parse error";
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  // A leading 0 followed by at least one more byte is a prefix: "0x1F" is 31, "017" is octal 15,
  // and "08" fails because 8 is not an octal digit. A lone "0" stays decimal.
  if (s.size() >= 2 && s[0] == '0') {
    // OR-ing 0x20 lower-cases the letter, so 0X, 0O and 0B also work.
    char c = static_cast<char>(s[1] | 0x20);
    if (c == 'x') base = 16, prefixed = true, s.remove_prefix(2);
    else if (c == 'o') base = 8, prefixed = true, s.remove_prefix(2);
    else if (c == 'b') base = 2, prefixed = true, s.remove_prefix(2);
    else base = 8, prefixed = true, s.remove_prefix(1);
  }
  if (s.empty()) return "parse error";
  unsigned __int128 v = 0;
  bool last_us = prefixed;  // an underscore may follow the prefix
  bool any = false;
  for (char ch : s) {
    if (ch == '_') {
      // Underscores are allowed only in prefixed numbers, and never two in a row: "1_000" and
      // "0x1__0" fail.
      if (!prefixed || last_us) return "parse error";
      last_us = true;
      continue;
    }
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'z') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z') d = ch - 'A' + 10;
    else return "parse error";
    // Letters count as digits 10..35 and are rejected unless below the base.
    if (d >= base) return "parse error";
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Clamping at 2^64 keeps the 128-bit accumulator from overflowing on long input while staying
    // above every limit, so such input still ends in "value out of range".
    if (v > (static_cast<unsigned __int128>(1) << 64)) v = static_cast<unsigned __int128>(1) << 64;
    last_us = false;
    any = true;
  }
  // A trailing underscore, as in "0x1_", fails.
  if (!any || last_us) return "parse error";
  // A negative value may reach 2^63, so -9223372036854775808 parses while 9223372036854775808 is
  // out of range.
  const unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(1) << 63)
                                      : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (v > limit) return "value out of range";
  // Negating in 128 bits lets 2^63 become the smallest int64.
  out = neg ? static_cast<std::int64_t>(-static_cast<__int128>(v)) : static_cast<std::int64_t>(v);
  return std::nullopt;
}

// Called only for Kind::kString. Each string flag in kFlags has a branch here; a name with no
// branch would be dropped without error.
void setString(Options& o, std::string_view name, std::string value) {
  if (name == "host") o.host = std::move(value);
  else if (name == "port") o.port = std::move(value);
  else if (name == "dir") o.dir = std::move(value);
  else if (name == "app-version") o.app_version = std::move(value);
  else if (name == "machine-id") o.machine_id = std::move(value);
  else if (name == "platform") o.platform = std::move(value);
}

// Escapes only quotes and backslashes; used for error messages and usage defaults.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

ParseResult Parse(const std::vector<std::string>& args, std::string_view default_dir) {
  ParseResult res;
  // dir starts at the caller's default and is overwritten only by -dir.
  res.options.dir = std::string(default_dir);
  // Each failure returns at once, so later arguments are never examined.
  auto fail = [&](std::string msg) {
    res.outcome = ParseOutcome::kError;
    res.error = std::move(msg);
    return res;
  };
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A bare "-", or any argument not starting with '-', ends the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // Three dashes, or a name starting with '=', is a syntax error.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + arg);
    }
    ++i;
    bool has_value = false;
    std::string value;
    // Only the first '=' splits, so "-dir=a=b" sets dir to "a=b".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      has_value = true;
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      // help and h are not in the table, so they reach here only after the lookup fails, and they
      // give kHelp even with "=value".
      if (name == "help" || name == "h") {
        res.outcome = ParseOutcome::kHelp;
        return res;
      }
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }
    // A boolean never takes the next argument: "-telemetry false" sets it to true, and parsing
    // then stops at "false".
    if (flag->kind == Kind::kBool) {
      if (has_value) {
        auto b = parseBool(value);
        if (!b) {
          return fail(fmt::format("invalid boolean value {} for -{}: parse error", quote(value),
                                  name));
        }
        res.options.telemetry = *b;
      } else {
        res.options.telemetry = true;
      }
      continue;
    }
    if (!has_value) {
      // The next argument is taken even if it starts with '-', so "-port -x" sets port to "-x".
      if (i >= args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      value = args[i++];
    }
    if (flag->kind == Kind::kInt) {
      std::int64_t v = 0;
      if (auto err = parseInt(value, v)) {
        return fail(fmt::format("invalid value {} for flag -{}: {}", quote(value), name, *err));
      }
      // idle-timeout is the only integer flag. A repeated flag overwrites the earlier value, so
      // the last one wins.
      res.options.idle_timeout_sec = v;
    } else {
      setString(res.options, name, std::move(value));
    }
  }
  return res;
}

std::string Usage(std::string_view program, std::string_view default_dir) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const Flag& f : kFlags) {
    out += fmt::format("  -{}", f.name);
    // Booleans show no type name.
    if (f.kind == Kind::kString) out += " string";
    if (f.kind == Kind::kInt) out += " int";
    out += "\n    \t";
    out += f.usage;
    std::string def;
    // Only host, port and dir show a default; these literals match the initializers in Options.
    if (f.name == "host") def = quote("localhost");
    if (f.name == "port") def = quote("8888");
    if (f.name == "dir") def = quote(default_dir);
    if (!def.empty()) out += fmt::format(" (default {})", def);
    out += '\n';
  }
  return out;
}

std::string defaultDirFor(std::string_view home) {
  // Without a home folder, the path is relative to the working directory.
  if (home.empty()) return ".claude/projects";
  return appdir::JoinPath({home, ".claude", "projects"});
}

std::string DefaultDir() {
  const char* home = std::getenv("HOME");
  // An unset HOME is treated like an empty one.
  return defaultDirFor(home == nullptr ? std::string_view() : std::string_view(home));
}

std::string ListenAddress(std::string_view host, std::string_view port) {
  // Any colon marks an IPv6 host: "::1" with "8888" gives "[::1]:8888".
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace cli
