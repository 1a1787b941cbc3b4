#include "conversation/dump.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "appdir/appdir.h"
#include "model/json.h"

namespace conversation {

namespace {

// The last element of a slash-separated path, as filepath.Base does it:
// trailing slashes are dropped, "" gives "." and "///" gives "/".
std::string_view baseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string convFolder(std::string_view data_dir, std::string_view session_id) {
  std::string root = data_dir.empty() ? appdir::Dir() : std::string(data_dir);
  return appdir::JoinPath({root, "conversations", baseName(session_id)});
}

// mkdir -p with mode 0755 for the folders it makes.
bool mkdirAll(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !mkdirAll(path.substr(0, slash))) return false;
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DumpPath(std::string_view data_dir, std::string_view session_id) {
  return appdir::JoinPath({convFolder(data_dir, session_id), "output.jsonl"});
}

std::unique_ptr<Dumper> Dumper::Open(std::string_view data_dir, std::string_view session_id) {
  std::string folder = convFolder(data_dir, session_id);
  if (!mkdirAll(folder)) return nullptr;
  std::string path = appdir::JoinPath({folder, "output.jsonl"});
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Dumper>(new Dumper(fd));
}

Dumper::~Dumper() { Close(); }

void Dumper::Write(std::string_view dir, std::string_view line) {
  std::lock_guard lock(mu_);
  if (closed_ || fd_ < 0) return;
  model::JsonWriter w;
  w.BeginObject();
  w.Key("ts");
  w.Int(static_cast<std::int64_t>(std::time(nullptr)));
  w.Key("dir");
  w.String(dir);
  w.Key("line");
  w.String(line);
  w.EndObject();
  std::string rec = std::move(w).Finish();  // ends with LF
  std::string_view rest = rec;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // ignored
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Dumper::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace conversation
