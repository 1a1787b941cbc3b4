/*
 * Tests for choosing the program's data folder and for lexical path handling. `dirFor` picks
 * XDG_CONFIG_HOME, then HOME, then a bare relative name. `CleanPath` and `JoinPath` only rewrite
 * text. `Path` builds names under whatever `Dir` returns in this environment.
 */
#include "appdir/appdir.h"

#include "appdir/internal.h"
#include "base/path.h"

#include <gtest/gtest.h>

namespace {

// A relative XDG value does not fall back to HOME: the third row expects the bare name even though
// a home folder is given.
TEST(AppdirTest, DataFolderFollowsXdgThenHomeThenWorkingFolder) {
  struct {
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/ledgerlight"},
      {"", "/home/u", "/home/u/.config/ledgerlight"},
      {"relative/cfg", "/home/u", "ledgerlight"},  // relative XDG value is invalid
      {"", "", "ledgerlight"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(appdir::dirFor(c.xdg, c.home), c.want) << c.xdg << "|" << c.home;
  }
}

TEST(AppdirTest, JoinAndCleanAreLexical) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."}, {"a//b/./c/", "a/b/c"}, {"/a/../../b", "/b"}, {"a/../..", ".."}, {"/", "/"},
  };
  // Extra `..` are dropped at the root (`/a/../../b` becomes `/b`), but kept at the front of a
  // relative path (`a/../..` becomes `..`).
  for (const auto& c : cases) EXPECT_EQ(base::CleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(appdir::JoinPath({"/home/u/", ".claude", "projects"}), "/home/u/.claude/projects");
}

TEST(AppdirTest, PathJoinsUnderTheDataFolder) {
  std::string p = appdir::Path({"trash", "x.jsonl"});
  // `Dir` depends on the test's own environment, so the result is compared with it rather than
  // with a fixed string.
  EXPECT_EQ(p, appdir::Dir() + "/trash/x.jsonl");
}

}  // namespace
