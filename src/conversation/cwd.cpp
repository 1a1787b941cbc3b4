// The working folder a session was recorded in.
#include "conversation/conversation.h"

#include <sys/stat.h>

#include "elements/elements.h"
#include "rawlog/rawlog.h"

namespace conversation {

base::Result<std::string> ResolveSessionCWD(const std::string& path) {
  auto f = rawlog::File::Open(path);
  if (!f) return f.error();
  std::string cwd;
  // A read error part-way counts like the end of the file.
  (void)rawlog::ScanLines(*f, [&](std::string_view line) {
    if (!cwd.empty()) return;  // the first one counts
    std::string_view c = elements::Extract(line).cwd;
    if (!c.empty()) cwd.assign(c);
  });
  if (cwd.empty()) return base::Error::NotFound("file does not exist");
  return cwd;
}

bool CWDExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace conversation
