// Title changes, deletion into the trash folder, resume information and
// export of one session.
#include "httpapi/api.h"

#include "aggregate/aggregate.h"
#include "appdir/appdir.h"
#include "base/file.h"
#include "conversation/conversation.h"
#include "detail/detail.h"
#include "httpapi/json_body.h"
#include "scanner/store.h"

namespace httpapi {

namespace {

// Holds a reference, not a copy, so the path string must outlive the reply; DeleteSession writes
// it out at once.
struct MovedReply {
  const std::string& path;
};

void WriteJSON(model::JsonWriter& w, const MovedReply& r) {
  w.BeginObject();
  w.Key("movedTo");
  w.String(r.path);
  w.EndObject();
}

// References only. On an unresolved working directory the handler sends an empty cwd with exists
// false.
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

// Moves a transcript into the trash under the first free name of <id>.jsonl,
// <id>.1.jsonl, <id>.2.jsonl, ...: a session deleted again after its id was
// trashed before keeps the earlier copy. Returns where it went.
base::Result<std::string> moveToTrash(const std::string& from, const std::string& trash,
                                      const std::string& id) {
  // Tries n = 0, 1, 2, ... until a move lands. An error from MoveFile ends the loop at once; a
  // false result moves on to the next suffix. For example, with abc.jsonl and abc.1.jsonl already
  // in the trash, deleting abc again gives abc.2.jsonl.
  for (int n = 0;; ++n) {
    std::string name = n == 0 ? id + ".jsonl" : id + "." + std::to_string(n) + ".jsonl";
    std::string dest = appdir::JoinPath({trash, name});
    auto moved = base::MoveFile(from, dest);
    if (!moved) return moved.error();
    if (*moved) return dest;
  }
}

}  // namespace

// A data_dir given in Deps takes precedence; when it is empty, the application directory is used.
std::string API::dataDir() const { return deps_.data_dir.empty() ? appdir::Dir() : deps_.data_dir; }

// Called after a transcript changes on disk. The store is refreshed before the detail cache and
// the aggregates are dropped, so later reads rebuild from the new file list instead of serving
// stale results.
void API::dropCaches() {
  deps_.store->Refresh();
  resetDetailCache();
  deps_.agg->Invalidate();
}

void API::SetSessionTitle(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  // An unknown id answers 404 before the body is examined, even if the body is malformed.
  if (!summary) return c.Error(404, "not found");
  auto body = BindJSON(c.req);
  if (!body) return c.Error(400, "bad request");
  auto fields = DecodeBody(*body, {{"title", FieldSpec::Kind::kString}});
  if (!fields) return c.Error(400, "bad request");
  auto title = fields->strings.find("title");
  // An absent or null title decodes to an empty text, which is still written.
  std::string text = title == fields->strings.end() ? std::string() : title->second;
  if (auto st = detail::AppendCustomTitle(summary->file_path, id, text); !st) {
    return c.Error(400, st.error().message());
  }
  dropCaches();
  // Re-reading after dropCaches makes the reply carry the new title; a session gone in the
  // meantime answers 404.
  auto fresh = deps_.store->Session(id);
  if (!fresh) return c.Error(404, "not found");
  c.JSON(200, *fresh);
}

void API::DeleteSession(Context& c) {
  const std::string id(c.Param("id"));
  auto path = deps_.store->SessionFilePath(id);
  if (!path) return c.Error(404, "not found");
  // The trash folder is created before every move, so the first deletion works on a fresh data
  // folder.
  const std::string trash = appdir::JoinPath({dataDir(), "trash"});
  if (auto st = base::MakeDirs(trash); !st) return c.Error(500, st.error().message());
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
  // A transcript without a resolvable working directory is not an error: the reply is 200 with an
  // empty cwd and exists false.
  if (!cwd) return c.JSON(200, ResumeReply{std::string(), false, id});
  c.JSON(200, ResumeReply{*cwd, conversation::CWDExists(*cwd), id});
}

void API::Export(Context& c) {
  const std::string id(c.Param("id"));
  auto summary = deps_.store->Session(id);
  if (!summary) return c.Error(404, "not found");
  auto groups = detail::BuildGroups(summary->file_path);
  if (!groups) return c.Error(500, groups.error().message());
  // Any other format value, or none, yields Markdown.
  if (c.req.QueryOr("format") == "json") {
    model::SessionDetail d;
    d.meta = *summary;
    // BuildTurns reads *groups before the next line moves the groups into the detail; swapping the
    // two lines would build turns from a moved-from value.
    d.turns = detail::BuildTurns(*groups);
    d.groups = std::move(*groups);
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
