/*
 * Wraps the POSIX calls for whole-file work. openRetrying adds close-on-exec and retries EINTR,
 * and UniqueFd closes descriptors when it goes out of scope. WriteFileAtomically composes
 * MakeDirs, a synced temporary write, a rename and syncFolder. MoveFile tries a no-replace rename,
 * then a link and unlink, then copyToNew across file systems.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace base {

namespace {

// open(2) with O_CLOEXEC, retried on EINTR: the descriptor, or -1 with errno.
int openRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path: "" for a bare name, "/" for a file in the root.
std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  // For example, "a/b/c" gives "a/b" and "/c" gives "/".
  return path.substr(0, slash);
}

// Makes a rename inside the folder durable; a failure changes nothing that a
// reader could see, so it is not reported.
void syncFolder(const std::string& dir) {
  // An empty folder, from a bare file name, means the current folder.
  auto fd = OpenFile(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
  if (fd) (void)::fsync(fd->get());
}

// Copies `from` into the new file `to` (0666 less the umask): true when
// copied, false when `to` already existed. A failed copy leaves no file.
Result<bool> copyToNew(const std::string& from, const std::string& to) {
  auto in = OpenFile(from, O_RDONLY);
  if (!in) return in.error();
  // O_EXCL makes creating `to` and checking that it does not exist one step, so an existing file
  // is reported as false and never overwritten.
  int fd = openRetrying(to, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Error::FromErrno("open " + to, errno);
  }
  UniqueFd out(fd);
  Status st = [&]() -> Status {
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in->get(), buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error::FromErrno("read " + from, errno);
      }
      if (Status s = WriteAll(out.get(), {buf, static_cast<std::size_t>(n)}, to); !s) return s;
    }
    // Close runs inside the lambda, so a late close error also removes the partial copy.
    return out.Close(to);
  }();
  if (!st) {
    (void)::unlink(to.c_str());
    return st.error();
  }
  return true;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) reset(o.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status UniqueFd::Close(std::string_view what) {
  // release comes first, so the descriptor is not closed again by the destructor even when close
  // fails. An empty UniqueFd passes -1 and gets EBADF.
  if (::close(release()) != 0) return Error::FromErrno("close " + std::string(what), errno);
  return Ok();
}

Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd = openRetrying(path, flags, mode);
  if (fd < 0) return Error::FromErrno("open " + path, errno);
  return UniqueFd(fd);
}

Status WriteAll(int fd, std::string_view bytes, std::string_view what) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno("write " + std::string(what), errno);
    }
    // A short write advances past what was written: 10 bytes with a first write of 4 leave 6 for
    // the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Ok();
}

Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  int fd = openRetrying(path, O_RDONLY, 0);
  if (fd < 0) {
    int err = errno;
    // ENOTDIR arises when a parent in the path is a file, so the file cannot exist.
    if (err == ENOENT || err == ENOTDIR) return std::optional<std::string>();
    return Error::FromErrno("open " + path, err);
  }
  UniqueFd file(fd);
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno("read " + path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  // An empty file gives an empty string, which is distinct from no value.
  return std::optional<std::string>(std::move(out));
}

Status MakeDirs(const std::string& dir) {
  if (dir.empty() || isFolder(dir)) return Ok();
  // Creates each prefix ending before a '/', then the whole path: "/a/b" tries "/a", then "/a/b".
  // Starting at 1 skips the root itself.
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string prefix = dir.substr(0, i);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
      return Error::FromErrno("create folder " + prefix, errno);
    }
  }
  // EEXIST is also returned for a file of that name, so the final check catches a path that is not
  // a folder.
  if (!isFolder(dir)) return Error::IO("create folder " + dir + ": not a folder");
  return Ok();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string dir = folderOf(path);
  if (Status s = MakeDirs(dir); !s) return s;
  // The temporary name is fixed; O_TRUNC overwrites any leftover from an earlier failed write.
  const std::string tmp = path + ".tmp";
  Status st = [&]() -> Status {
    auto fd = OpenFile(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!fd) return fd.error();
    if (Status s = WriteAll(fd->get(), bytes, tmp); !s) return s;
    // Syncing before the rename keeps the new name from pointing at unwritten data after a crash.
    if (::fsync(fd->get()) != 0) return Error::FromErrno("sync " + tmp, errno);
    if (Status s = fd->Close(tmp); !s) return s;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
      return Error::FromErrno("rename " + tmp + " to " + path, errno);
    }
    return Ok();
  }();
  if (!st) {
    (void)::unlink(tmp.c_str());
    return st;
  }
  syncFolder(dir);
  return Ok();
}

Result<bool> MoveFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These errors mean the file system or kernel lacks RENAME_NOREPLACE.
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: a second link fails on
    // an existing name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
      // When the unlink fails, the file stays under both names and the error is returned.
      if (::unlink(from.c_str()) != 0) return Error::FromErrno("remove " + from, errno);
      return true;
    }
    if (errno == EEXIST) return false;
  }
  // errno here comes from the last failed call; only a cross-device failure goes on to copy.
  if (errno != EXDEV) return Error::FromErrno("rename " + from + " to " + to, errno);
  auto copied = copyToNew(from, to);
  // A false result or an error from the copy is passed on, and the source is left untouched.
  if (!copied || !*copied) return copied;
  if (::unlink(from.c_str()) != 0) return Error::FromErrno("remove " + from, errno);
  return true;
}

}  // namespace base
