/*
 * Tests for command-line parsing in the style of Go's flag package. `Parse` takes the arguments
 * and the default projects folder. It returns an outcome (run, help or error), the options, and an
 * error message. Values come from `-name value` or `-name=value`, with one or two dashes; the last
 * repeat wins; integers accept a 0x prefix. Parsing stops at the first non-option, `--` or a lone
 * `-`. `Usage` renders the help text, and `ListenAddress` joins host and port.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/internal.h"

namespace {

using cli::ParseOutcome;

TEST(OptionsTest, DefaultsWithoutArguments) {
  // The second argument becomes the folder when no -dir is given.
  auto r = cli::Parse({}, "/h/.claude/projects");
  ASSERT_EQ(r.outcome, ParseOutcome::kRun);
  EXPECT_EQ(r.options.host, "localhost");
  EXPECT_EQ(r.options.port, "8888");
  EXPECT_EQ(r.options.dir, "/h/.claude/projects");
  EXPECT_EQ(r.options.idle_timeout_sec, 0);
  EXPECT_FALSE(r.options.telemetry);
}

TEST(OptionsTest, AcceptedForms) {
  struct {
    std::vector<std::string> args;
    std::string host, port, dir;
    std::int64_t idle;
    bool telemetry;
  } cases[] = {
      {{"-host", "0.0.0.0"}, "0.0.0.0", "8888", "D", 0, false},
      {{"--host=::1", "-port=9"}, "::1", "9", "D", 0, false},
      {{"-dir", "/p", "-idle-timeout", "30"}, "localhost", "8888", "/p", 30, false},
      {{"-idle-timeout=0x10"}, "localhost", "8888", "D", 16, false},
      {{"-telemetry"}, "localhost", "8888", "D", 0, true},
      {{"-telemetry=false"}, "localhost", "8888", "D", 0, false},
      {{"-telemetry=1", "-port", "1", "-port", "2"}, "localhost", "2", "D", 0, true},
      // Parsing stops at the first non-option; a boolean never takes the next word.
      {{"-telemetry", "false", "-port", "1"}, "localhost", "8888", "D", 0, true},
      {{"serve", "-port", "1"}, "localhost", "8888", "D", 0, false},
      {{"--", "-port", "1"}, "localhost", "8888", "D", 0, false},
      {{"-", "-port", "1"}, "localhost", "8888", "D", 0, false},
      {{"-host="}, "", "8888", "D", 0, false},
  };
  // A boolean takes a value only after `=`. So in "-telemetry false -port 1" the word false ends
  // parsing and the port keeps its default. An empty value after `=` sets the host to an empty
  // string.
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    auto r = cli::Parse(c.args, "D");
    ASSERT_EQ(r.outcome, ParseOutcome::kRun) << label << r.error;
    EXPECT_EQ(r.options.host, c.host) << label;
    EXPECT_EQ(r.options.port, c.port) << label;
    EXPECT_EQ(r.options.dir, c.dir) << label;
    EXPECT_EQ(r.options.idle_timeout_sec, c.idle) << label;
    EXPECT_EQ(r.options.telemetry, c.telemetry) << label;
  }
}

TEST(OptionsTest, Errors) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-idle-timeout", "abc"}, "invalid value \"abc\" for flag -idle-timeout: parse error"},
      {{"-idle-timeout=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -idle-timeout: value out of range"},
      {{"-telemetry=maybe"}, "invalid boolean value \"maybe\" for -telemetry: parse error"},
      {{"---port"}, "bad flag syntax: ---port"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  // On error the outcome is `kError` and the message text must match exactly.
  for (const auto& c : cases) {
    auto r = cli::Parse(c.args, "D");
    EXPECT_EQ(r.outcome, ParseOutcome::kError) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(OptionsTest, HelpFlags) {
  for (const char* h : {"-h", "-help", "--help", "--h"}) {
    EXPECT_EQ(cli::Parse({h}, "D").outcome, ParseOutcome::kHelp) << h;
  }
}

TEST(OptionsTest, UsageListsEveryOptionWithItsHelpText) {
  std::string u = cli::Usage("ledgerlight", "/h/.claude/projects");
  EXPECT_NE(u.find("Usage of ledgerlight:"), std::string::npos);
  // Each entry is two spaces, the name and its value type, then the help text on the next line
  // after four spaces and a tab, ending with the default. A boolean entry has no type word.
  EXPECT_NE(u.find("  -port string\n    \tHTTP 监听端口 (default \"8888\")\n"), std::string::npos);
  EXPECT_NE(u.find("Claude projects 目录 (default \"/h/.claude/projects\")"), std::string::npos);
  EXPECT_NE(u.find("  -telemetry\n"), std::string::npos);
  EXPECT_NE(u.find("  -idle-timeout int\n"), std::string::npos);
  EXPECT_NE(u.find("监听地址（公网暴露用 0.0.0.0，注意无鉴权）"), std::string::npos);
}

TEST(OptionsTest, ListenAddressBracketsIPv6) {
  // A host with colons is bracketed so the port colon stays unambiguous. An empty host gives
  // ":port", and the port is passed through unchecked.
  EXPECT_EQ(cli::ListenAddress("::1", "8888"), "[::1]:8888");
  EXPECT_EQ(cli::ListenAddress("0.0.0.0", "8888"), "0.0.0.0:8888");
  EXPECT_EQ(cli::ListenAddress("", "8888"), ":8888");
  EXPECT_EQ(cli::ListenAddress("localhost", "x"), "localhost:x");
}

TEST(OptionsTest, DefaultDirFallsBackToRelativePath) {
  // Without a home folder the default projects folder is relative.
  EXPECT_EQ(cli::defaultDirFor(""), ".claude/projects");
  EXPECT_EQ(cli::defaultDirFor("/home/u"), "/home/u/.claude/projects");
}

}  // namespace
