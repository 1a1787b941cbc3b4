/*
 * Appends one child run's traffic to a JSON-lines dump file, one record per Write with a
 * Unix-seconds timestamp, a direction and the text. Open derives the folder from the data
 * directory (the per-user one when empty) and the id's last path element, creates it and opens the
 * file. Write and Close share one mutex, so records from the several writers never interleave, and
 * once Close has run every Write returns early.
 */
#include "conversation/dump.h"

#include <fcntl.h>

#include <ctime>

#include "appdir/appdir.h"
#include "base/path.h"
#include "model/json.h"

namespace conversation {

namespace {

std::string convFolder(std::string_view data_dir, std::string_view session_id) {
  std::string root = data_dir.empty() ? appdir::Dir() : std::string(data_dir);
  return appdir::JoinPath({root, "conversations", base::BaseName(session_id)});
}

}  // namespace

std::string DumpPath(std::string_view data_dir, std::string_view session_id) {
  return appdir::JoinPath({convFolder(data_dir, session_id), "output.jsonl"});
}

std::unique_ptr<Dumper> Dumper::Open(std::string_view data_dir, std::string_view session_id) {
  std::string folder = convFolder(data_dir, session_id);
  if (!base::MakeDirs(folder)) return nullptr;
  // O_APPEND puts each record at the file's end, so records of earlier runs of the same session
  // are kept.
  auto fd = base::OpenFile(appdir::JoinPath({folder, "output.jsonl"}),
                           O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!fd) return nullptr;
  return std::unique_ptr<Dumper>(new Dumper(std::move(*fd)));
}

Dumper::~Dumper() { Close(); }

void Dumper::Write(std::string_view dir, std::string_view line) {
  std::lock_guard lock(mu_);
  if (closed_ || !fd_.ok()) return;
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
  (void)base::WriteAll(fd_.get(), rec, "dump");  // ignored
}

void Dumper::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  fd_.reset();
}

}  // namespace conversation
