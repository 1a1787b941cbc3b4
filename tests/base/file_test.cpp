/*
 * Tests for the file helpers. `ReadFileIfExists` and `MoveFile` return an outer optional that is
 * empty on error and an inner value for the normal outcome. `WriteFileAtomically` creates missing
 * parent folders and writes through a `.tmp` file beside the target. `OpenFile` returns a handle
 * whose `get`, `ok` and `Close` are used together with `WriteAll`.
 */
#include "base/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(FileTest, ReadFileTellsMissingFromUnreadable) {
  testsupport::TempDir dir;
  const std::string file = dir.Write("a.txt", "abc");
  auto got = base::ReadFileIfExists(file);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->value_or("missing"), "abc");

  // A missing name and a name under a regular file both count as "not there": the outer optional
  // has a value and the inner one is empty.
  for (const std::string& missing : {dir.str() + "/none", file + "/under-a-file"}) {
    auto m = base::ReadFileIfExists(missing);
    ASSERT_TRUE(m.has_value()) << missing;
    EXPECT_FALSE(m->has_value()) << missing;
  }
  EXPECT_FALSE(base::ReadFileIfExists(dir.Mkdir("folder")).has_value());  // EISDIR on read
}

TEST(FileTest, MakeDirsMakesParentsAndRefusesAFileInTheWay) {
  testsupport::TempDir dir;
  EXPECT_TRUE(base::MakeDirs(dir.str() + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  EXPECT_TRUE(base::MakeDirs(dir.str() + "/a/b/c"));  // already there
  // An empty path is accepted as nothing to make.
  EXPECT_TRUE(base::MakeDirs(""));
  const std::string file = dir.Write("f", "x");
  EXPECT_FALSE(base::MakeDirs(file));
  EXPECT_FALSE(base::MakeDirs(file + "/sub"));
}

TEST(FileTest, WriteFileAtomicallyReplacesWholeOrNotAtAll) {
  testsupport::TempDir dir;
  const std::string path = dir.str() + "/new/folder/data.json";
  // Writing twice to a path whose folders do not exist yet checks both folder creation and the
  // replacement of an existing file.
  ASSERT_TRUE(base::WriteFileAtomically(path, "one"));
  ASSERT_TRUE(base::WriteFileAtomically(path, "two"));
  EXPECT_EQ(testsupport::ReadFile(path), "two");
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A folder where the file belongs: the rename fails, the temporary file is
  // removed and the folder stays.
  const std::string blocked = dir.Mkdir("blocked") + "/";
  dir.Write("blocked/inside", "x");
  EXPECT_FALSE(base::WriteFileAtomically(dir.str() + "/blocked", "data"));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(dir.str() + "/blocked.tmp"));
}

TEST(FileTest, MoveFileAndWriteAll) {
  testsupport::TempDir dir;
  const std::string from = dir.Write("from", "payload");
  const std::string to = dir.str() + "/to";
  auto moved = base::MoveFile(from, to);
  ASSERT_TRUE(moved.has_value() && *moved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(testsupport::ReadFile(to), "payload");
  // With the source gone, the call fails outright (no value). With the target name taken, it
  // succeeds with false and leaves both files unchanged.
  EXPECT_FALSE(base::MoveFile(from, to).has_value());  // the source is gone
  // A taken name is never replaced.
  const std::string other = dir.Write("other", "second");
  moved = base::MoveFile(other, to);
  ASSERT_TRUE(moved.has_value());
  EXPECT_FALSE(*moved);
  EXPECT_EQ(testsupport::ReadFile(to), "payload");
  EXPECT_EQ(testsupport::ReadFile(other), "second");

  auto fd = base::OpenFile(to, O_WRONLY | O_APPEND);
  ASSERT_TRUE(fd.has_value());
  const std::string big(1 << 20, 'z');
  EXPECT_TRUE(base::WriteAll(fd->get(), big, to));
  EXPECT_TRUE(fd->Close(to));
  EXPECT_FALSE(fd->ok());
  // The seven bytes of "payload" plus the one-mebibyte block appended through the handle.
  EXPECT_EQ(testsupport::ReadFile(to).size(), 7 + big.size());
  EXPECT_FALSE(base::OpenFile(dir.str() + "/none", O_RDONLY).has_value());
}

}  // namespace
