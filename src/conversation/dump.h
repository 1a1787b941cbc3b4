// The per-session dump: everything that passes between the server and one
// session's child, appended to <data dir>/conversations/<id>/output.jsonl as
// {"ts":<unix seconds>,"dir":"in"|"out"|"err","line":<text>} records. All
// failures are silent: the dump never affects the conversation.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/thread_annotations.h"

namespace conversation {

// One child run's dump file. Writers: the conversation under its lock ("in")
// and the two reader threads ("out", "err"); `mu_` serialises them and guards
// the file and the flag. Lock order: the conversation's lock, then `mu_`.
class Dumper {
 public:
  // Makes the folder (0755, with parents) and opens the file for appending
  // (0644). Null on any failure: the run then has no dump.
  static std::unique_ptr<Dumper> Open(std::string_view data_dir, std::string_view session_id);
  ~Dumper();
  Dumper(const Dumper&) = delete;
  Dumper& operator=(const Dumper&) = delete;

  // Appends one record and LF; nothing once closed; errors ignored.
  void Write(std::string_view dir, std::string_view line);
  // Closes the file; later writes are dropped. Idempotent.
  void Close();

 private:
  explicit Dumper(base::UniqueFd fd) : fd_(std::move(fd)) {}

  std::mutex mu_;
  base::UniqueFd fd_ LL_GUARDED_BY(mu_);
  bool closed_ LL_GUARDED_BY(mu_) = false;
};

// The dump file's path for a session id: the last path element of the id is
// the folder name. `data_dir` empty: the per-user data folder.
std::string DumpPath(std::string_view data_dir, std::string_view session_id);

}  // namespace conversation
