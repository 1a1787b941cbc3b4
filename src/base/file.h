// The one seam to POSIX files: an owned descriptor, and the few whole-file
// operations the modules need (read a file, write all of a buffer, make
// folders, replace a file whole, move a file). Every call retries on EINTR;
// every descriptor is close-on-exec and closed on every path.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// An owned file descriptor; closes it when destroyed. Move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (errors ignored) and takes `fd`.
  void reset(int fd = -1);
  // Closes now and reports close's own result, where late write errors of
  // some file systems show; `what` names the file in the error.
  Status Close(std::string_view what);

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added; the error names `path`.
Result<UniqueFd> OpenFile(const std::string& path, int flags, mode_t mode = 0644);

// Writes every byte, continuing after short writes; `what` names the file in
// the error.
Status WriteAll(int fd, std::string_view bytes, std::string_view what);

// The file's bytes; no value when it does not exist (ENOENT, ENOTDIR); an
// error when it exists, or may exist, but cannot be read.
Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

// Creates the folder and its missing parents with permissions 0755. A folder
// that exists is fine; a path that exists as something else is an error.
Status MakeDirs(const std::string& dir);

// Replaces the file at `path` whole: writes "<path>.tmp" (0644), syncs it,
// renames it over `path` and syncs the folder, creating the folder first. On
// failure the temporary file is removed and `path` keeps its old content.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// Moves `from` to `to` unless `to` exists: true when moved, false when the
// name was taken (nothing changed). A rename that never replaces; across file
// systems a copy into a new file (0666 less the umask), then the source
// removed. A failed copy leaves no partial file.
Result<bool> MoveFile(const std::string& from, const std::string& to);

}  // namespace base
