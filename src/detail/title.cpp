// Renaming a session: a "custom-title" record appended to its transcript,
// which the summary scan reads back as the title.
#include "detail/detail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file.h"
#include "base/text.h"
#include "model/json.h"
#include "rawlog/rawlog.h"

namespace detail {

namespace {

constexpr std::size_t kMaxTitleRunes = 200;

// Whether the file at `path` ends with something other than a newline. The
// append descriptor is write-only, so the last byte is read through a
// descriptor of its own; a file that cannot be read is taken as it is.
bool endsMidLine(const std::string& path) {
  auto f = rawlog::File::Open(path);
  if (!f) return false;
  auto size = f->Size();
  if (!size || *size <= 0) return false;
  char last = '\n';
  ssize_t n;
  do {
    n = ::pread(f->fd(), &last, 1, static_cast<off_t>(*size - 1));
  } while (n < 0 && errno == EINTR);
  return n == 1 && last != '\n';
}

}  // namespace

base::Status AppendCustomTitle(const std::string& path, std::string_view session_id,
                               std::string_view title) {
  std::string_view t = base::TrimSpace(title);
  if (t.empty()) return base::Error::Invalid("empty title");
  if (base::RuneCount(t) > kMaxTitleRunes) return base::Error::Invalid("title too long");

  model::JsonWriter w;
  w.BeginObject();
  w.Key("type");
  w.String("custom-title");
  w.Key("customTitle");
  w.String(t);
  w.Key("sessionId");
  w.String(session_id);
  w.EndObject();
  std::string record = std::move(w).Finish();  // ends with the newline

  // Append only to a transcript that exists: never create one.
  auto file = base::OpenFile(path, O_WRONLY | O_APPEND);
  if (!file) return file.error();

  // A transcript cut off mid-line (Claude Code still writing, or a crash)
  // would glue our record to that partial line and spoil both; start on a
  // line of our own. Still one record in one buffer, so that it does not
  // interleave with other appends.
  if (endsMidLine(path)) record.insert(record.begin(), '\n');
  return base::WriteAll(file->get(), record, path);
}

}  // namespace detail
