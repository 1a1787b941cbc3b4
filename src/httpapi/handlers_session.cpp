// Title changes, deletion into the trash folder, resume information and
// export of one session.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "aggregate/aggregate.h"
#include "appdir/appdir.h"
#include "conversation/conversation.h"
#include "detail/detail.h"
#include "httpapi/api.h"
#include "httpapi/json_body.h"
#include "scanner/index.h"

namespace httpapi {

namespace {

struct MovedReply {
  const std::string& path;
};

void WriteJSON(model::JsonWriter& w, const MovedReply& r) {
  w.BeginObject();
  w.Key("movedTo");
  w.String(r.path);
  w.EndObject();
}

struct ResumeReply {
  const std::string& cwd;
  bool exists;
  const std::string& id;
};

void WriteJSON(model::JsonWriter& w, const ResumeReply& r) {
  w.BeginObject();
  w.Key("cwd");
  w.String(r.cwd);
  w.Key("exists");
  w.Bool(r.exists);
  w.Key("id");
  w.String(r.id);
  w.EndObject();
}

using model::WriteJSON;

// Moves `from` to `to` unless `to` exists: true when moved, false when the
// name was taken (nothing changed). A rename that cannot replace; across file
// systems, a copy into a file that did not exist, then the source removed.
base::Result<bool> moveFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the no-replace rename: a second link fails on
    // an existing name just the same.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) return base::Error::FromErrno("remove " + from, errno);
      return true;
    }
    if (errno == EEXIST) return false;
  }
  if (errno != EXDEV) return base::Error::FromErrno("rename " + from + " " + to, errno);
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::Error::FromErrno("open " + from, errno);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    int err = errno;
    ::close(in);
    if (err == EEXIST) return false;
    return base::Error::FromErrno("open " + to, err);
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(in);
      ::close(out);
      ::unlink(to.c_str());  // no partial copy stays in the trash
      return base::Error::FromErrno("read " + from, err);
    }
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(in);
        ::close(out);
        ::unlink(to.c_str());
        return base::Error::FromErrno("write " + to, err);
      }
      off += w;
    }
  }
  if (::close(out) != 0) {
    int err = errno;
    ::close(in);
    ::unlink(to.c_str());
    return base::Error::FromErrno("close " + to, err);
  }
  int rc = ::unlink(from.c_str());
  int err = errno;
  ::close(in);
  if (rc != 0) return base::Error::FromErrno("remove " + from, err);
  return true;
}

// Moves a transcript into the trash under the first free name of <id>.jsonl,
// <id>.1.jsonl, <id>.2.jsonl, ...: a session deleted again after its id was
// trashed before keeps the earlier copy. Returns where it went.
base::Result<std::string> moveToTrash(const std::string& from, const std::string& trash,
                                      const std::string& id) {
  for (int n = 0;; ++n) {
    std::string name = n == 0 ? id + ".jsonl" : id + "." + std::to_string(n) + ".jsonl";
    std::string dest = appdir::JoinPath({trash, name});
    auto moved = moveFile(from, dest);
    if (!moved) return moved.error();
    if (*moved) return dest;
  }
}

}  // namespace

std::string API::dataDir() const { return deps_.data_dir.empty() ? appdir::Dir() : deps_.data_dir; }

void API::dropCaches() {
  deps_.store->Refresh();
  resetDetailCache();
  deps_.agg->Invalidate();
}

void API::SetSessionTitle(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  if (!summary) return c.Error(404, "not found");
  auto body = BindJSON(c.req);
  if (!body) return c.Error(400, "bad request");
  auto fields = DecodeBody(*body, {{"title", FieldSpec::Kind::kString}});
  if (!fields) return c.Error(400, "bad request");
  auto title = fields->strings.find("title");
  std::string text = title == fields->strings.end() ? std::string() : title->second;
  if (auto st = detail::AppendCustomTitle(summary->FilePath, id, text); !st) {
    return c.Error(400, st.error().message());
  }
  dropCaches();
  auto fresh = deps_.store->Session(id);
  if (!fresh) return c.Error(404, "not found");
  c.JSON(200, *fresh);
}

void API::DeleteSession(Context& c) {
  const std::string id(c.Param("id"));
  auto path = deps_.store->SessionFilePath(id);
  if (!path) return c.Error(404, "not found");
  const std::string trash = appdir::JoinPath({dataDir(), "trash"});
  std::error_code ec;
  std::filesystem::create_directories(trash, ec);
  if (ec) return c.Error(500, "mkdir " + trash + ": " + ec.message());
  auto dest = moveToTrash(*path, trash, id);
  if (!dest) return c.Error(500, dest.error().message());
  dropCaches();
  c.JSON(200, MovedReply{*dest});
}

void API::ResumeInfo(Context& c) {
  const std::string id(c.Param("id"));
  auto path = deps_.store->SessionFilePath(id);
  if (!path) return c.Error(404, "not found");
  auto cwd = conversation::ResolveSessionCWD(*path);
  if (!cwd) return c.JSON(200, ResumeReply{std::string(), false, id});
  c.JSON(200, ResumeReply{*cwd, conversation::CWDExists(*cwd), id});
}

void API::Export(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  if (!summary) return c.Error(404, "not found");
  auto groups = detail::BuildGroups(summary->FilePath);
  if (!groups) return c.Error(500, groups.error().message());
  if (c.req.QueryOr("format") == "json") {
    model::SessionDetail d;
    d.Meta = *summary;
    d.Turns = detail::BuildTurns(*groups);
    d.Groups = std::move(*groups);
    auto bytes = detail::ToJSON(d);
    if (!bytes) return c.Error(500, bytes.error().message());
    c.res.headers.Set("Content-Disposition", AttachmentDisposition(id + ".json"));
    c.SetJSONBody(200, std::move(*bytes));
    return;
  }
  std::string text = detail::ToMarkdown(*groups, *summary);
  c.res.headers.Set("Content-Disposition", AttachmentDisposition(id + ".md"));
  c.res.status = 200;
  c.res.headers.Set("Content-Type", "text/markdown; charset=utf-8");
  c.res.SetBody(std::move(text));
}

}  // namespace httpapi
