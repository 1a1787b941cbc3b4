/*
 * Keeps an FTS5 index of session texts in the cache database and answers searches on it. Each
 * session with texts gets a doc number in fulltext_docs. Its texts take the rowids from doc <<
 * kSeqBits to that value plus kMaxSeq, so Writer replaces or drops them with one range delete, and
 * Search finds a hit's session by shifting the rowid right. Writer's prepared statements are reset
 * around each use. Typed text becomes a match expression of quoted terms, where a term ending in a
 * word of three or more characters becomes a prefix query.
 */
#include "scancache/fulltext.h"

#include <utf8proc.h>

#include <fmt/format.h>

#include <unordered_set>

#include "base/text.h"
#include "scancache/internal.h"
#include "scancache/tokenizer.h"

namespace scancache::fulltext {

namespace {

// doc is an INTEGER PRIMARY KEY, so SQLite numbers it on insert; the UNIQUE constraint allows at
// most one doc per session.
constexpr std::string_view kCreateDocs = R"(CREATE TABLE IF NOT EXISTS fulltext_docs (
  doc        INTEGER PRIMARY KEY,
  session_id TEXT NOT NULL UNIQUE
))";

// gen starts at 0 and rises each time Writer::Queue queues the same session again.
constexpr std::string_view kCreatePending = R"(CREATE TABLE IF NOT EXISTS fulltext_pending (
  session_id TEXT PRIMARY KEY,
  path       TEXT NOT NULL,
  gen        INTEGER NOT NULL DEFAULT 0
))";

// The best ?5 rows by rank (all with -1), ranked by FTS5 itself, which
// scores but never sorts the rest; then their sessions.
constexpr std::string_view kSearch = R"(SELECT b.r, d.session_id, s.title, s.repo_name, s.branch,
  b.turn, b.role
FROM (SELECT rowid AS r, turn, role, rank FROM fulltext WHERE fulltext MATCH ?1
      ORDER BY rank LIMIT ?5) AS b
JOIN fulltext_docs d ON d.doc = (b.r >> 20)
JOIN sessions s ON s.id = d.session_id
WHERE (?2 = '' OR s.repo_key = ?2) AND (?3 = 0 OR s.branch = ?4)
ORDER BY b.rank, s.ended_at DESC)";

// Snippets: about 24 tokens around the best match.

constexpr std::string_view kSnippet =
    "SELECT snippet(fulltext, 0, char(2), char(3), '…', 24) FROM fulltext "
    "WHERE fulltext MATCH ?1 AND rowid = ?2";

// The shift in kSearch is written as a literal, so it must match kSeqBits.
static_assert(kSeqBits == 20, "kSearch joins on rowid >> 20");

// With 20 bits this is 1048575, so doc 3 owns rowids 3145728 through 4194303.
constexpr std::int64_t kMaxSeq = (std::int64_t{1} << kSeqBits) - 1;

// A character that unicode61 keeps in tokens: letters, numbers, private use.
bool isTokenChar(char32_t c) {
  // In ASCII only digits and letters count; punctuation, underscore and spaces separate tokens.
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Above ASCII the Unicode category decides: letters, numbers and private use are kept.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_CO:
      return true;
    default:
      return false;
  }
}

// Whether the last token of `term` is a word of three or more characters, the
// only tokens worth matching as prefixes: a prefix of one or two letters
// matches a good part of the index (and "go" or "js" are words of their
// own); a single-character token is complete.
bool prefixWorthy(std::string_view term) {
  std::vector<char32_t> runes;
  for (std::size_t i = 0; i < term.size();) {
    base::Rune r = base::DecodeRune(term, i);
    runes.push_back(r.value);
    i += static_cast<std::size_t>(r.size);
  }
  // Trailing non-token characters are skipped first, then the run of token characters before them
  // is counted, stopping at a single-character token. For "bar!" the "!" is skipped and 3 is
  // counted (true); for "ab)" 2 is counted (false).
  std::size_t end = runes.size();
  while (end > 0 && !isTokenChar(runes[end - 1])) --end;
  std::size_t n = 0;
  while (n < end && isTokenChar(runes[end - 1 - n]) && !IsSingleCharToken(runes[end - 1 - n])) ++n;
  return n >= 3;
}

}  // namespace

// turn and role are stored in the FTS5 table but not searchable; the tokenize name is only
// accepted on a connection where that tokenizer is registered.
base::Status CreateTables(sql::Database& db) {
  if (auto st = db.Exec(kCreateDocs); !st) return st;
  if (auto st = db.Exec(kCreatePending); !st) return st;
  return db.Exec(fmt::format(
      "CREATE VIRTUAL TABLE IF NOT EXISTS fulltext USING fts5(text, turn UNINDEXED, "
      "role UNINDEXED, tokenize='{}')",
      kTokenizer));
}

base::Status DropTables(sql::Database& db) {
  if (auto st = db.Exec("DROP TABLE IF EXISTS fulltext"); !st) return st;
  if (auto st = db.Exec("DROP TABLE IF EXISTS fulltext_pending"); !st) return st;
  return db.Exec("DROP TABLE IF EXISTS fulltext_docs");
}

// Returns the error of the first statement that fails to prepare; on success all seven statements
// move into the Writer.
base::Result<Writer> Writer::Prepare(sql::Database& db) {
  auto find = db.Prepare("SELECT doc FROM fulltext_docs WHERE session_id=?");
  if (!find) return find.error();
  auto add_doc = db.Prepare("INSERT INTO fulltext_docs(session_id) VALUES(?)");
  if (!add_doc) return add_doc.error();
  auto drop_doc = db.Prepare("DELETE FROM fulltext_docs WHERE doc=?");
  if (!drop_doc) return drop_doc.error();
  auto drop_texts = db.Prepare("DELETE FROM fulltext WHERE rowid BETWEEN ? AND ?");
  if (!drop_texts) return drop_texts.error();
  auto add_text = db.Prepare("INSERT INTO fulltext(rowid, text, turn, role) VALUES(?,?,?,?)");
  if (!add_text) return add_text.error();
  // A new session gets gen 0; a queued one gets the new path and gen+1, which stops an indexer
  // holding the old gen from deleting the row.
  auto queue = db.Prepare(
      "INSERT INTO fulltext_pending(session_id, path) VALUES(?,?) ON CONFLICT(session_id) "
      "DO UPDATE SET path=excluded.path, gen=gen+1");
  if (!queue) return queue.error();
  auto unqueue = db.Prepare("DELETE FROM fulltext_pending WHERE session_id=?");
  if (!unqueue) return unqueue.error();
  return Writer(db, std::move(*find), std::move(*add_doc), std::move(*drop_doc),
                std::move(*drop_texts), std::move(*add_text), std::move(*queue),
                std::move(*unqueue));
}

// No row means the session has no doc. The statement is reset after stepping so that it holds no
// open read between calls.
base::Result<std::optional<std::int64_t>> Writer::docOf(std::string_view id) {
  find_.Reset();
  find_.Bind(1, id);
  auto row = find_.Step();
  if (!row) return row.error();
  std::optional<std::int64_t> doc;
  if (*row) doc = find_.Int(0);
  find_.Reset();
  return doc;
}

base::Status Writer::dropTexts(std::int64_t doc) {
  drop_texts_.Reset();
  // Covers every seq of the doc; doc 3 deletes rowids 3145728 through 4194303.
  drop_texts_.Bind(1, doc << kSeqBits).Bind(2, (doc << kSeqBits) | kMaxSeq);
  return drop_texts_.Run();
}

// Old texts are always deleted first. An empty list also removes the doc row, so fulltext_docs
// keeps only sessions with texts. Otherwise a missing doc is inserted and its number is taken from
// the connection's last insert rowid.
base::Status Writer::Replace(std::string_view id, const std::vector<TurnText>& texts) {
  auto doc = docOf(id);
  if (!doc) return doc.error();
  if (*doc) {
    if (auto st = dropTexts(**doc); !st) return st;
  }
  if (texts.empty()) return *doc ? dropDoc(**doc) : base::Status{};
  if (!*doc) {
    add_doc_.Reset();
    add_doc_.Bind(1, id);
    if (auto st = add_doc_.Run(); !st) return st;
    *doc = sqlite3_last_insert_rowid(db_->handle());
  }
  // Texts are numbered 0, 1, 2… in list order; rowid = first | seq.
  const std::int64_t first = **doc << kSeqBits;
  std::int64_t seq = 0;
  for (const TurnText& t : texts) {
    // FIXME: a session with more (turn, role) pairs than a range holds keeps
    // only the first ones.
    if (seq > kMaxSeq) break;
    add_text_.Reset();
    add_text_.Bind(1, first | seq++)
        .BindUncopied(2, t.text)
        .Bind(3, t.turn)
        .Bind(4, static_cast<std::int64_t>(t.role));
    if (auto st = add_text_.Run(); !st) return st;
  }
  add_text_.Reset();
  return {};
}

// Texts are deleted before the doc row, so no text is left without its doc.
base::Status Writer::dropDoc(std::int64_t doc) {
  if (auto st = dropTexts(doc); !st) return st;
  drop_doc_.Reset();
  drop_doc_.Bind(1, doc);
  return drop_doc_.Run();
}

// Removing the queue row makes an indexer that already read this session skip it, because it
// writes only sessions still queued. A session without a doc is no error.
base::Status Writer::Forget(std::string_view id) {
  unqueue_.Reset();
  unqueue_.Bind(1, id);
  if (auto st = unqueue_.Run(); !st) return st;
  auto doc = docOf(id);
  if (!doc) return doc.error();
  if (!*doc) return {};
  return dropDoc(**doc);
}

base::Status Writer::Queue(std::string_view id, std::string_view path) {
  queue_.Reset();
  queue_.BindUncopied(1, id).BindUncopied(2, path);
  auto st = queue_.Run();
  queue_.Reset();
  return st;
}

// EXISTS always yields one row; its value is 1 when the queue has any row.
base::Result<bool> AnyQueued(sql::Database& db) {
  auto stmt = db.Prepare("SELECT EXISTS(SELECT 1 FROM fulltext_pending)");
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  return *row && stmt->Int(0) != 0;
}

// Splits on whitespace. Each term is repaired to valid UTF-8, put in double quotes with inner
// quotes doubled, and the quoted terms are joined by spaces, which FTS5 reads as AND. For the
// input say "hi" there the output is "say"* """hi""" "there"*. Text that is only whitespace gives
// an empty expression.
std::string MatchExpression(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    base::Rune r = base::DecodeRune(text, i);
    if (base::IsSpace(r.value)) {
      i += static_cast<std::size_t>(r.size);
      continue;
    }
    std::size_t j = i;
    while (j < text.size()) {
      base::Rune q = base::DecodeRune(text, j);
      if (base::IsSpace(q.value)) break;
      j += static_cast<std::size_t>(q.size);
    }
    const std::string term = base::ToValidUTF8(text.substr(i, j - i));
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : term) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
    if (prefixWorthy(term)) out += '*';
    i = j;
  }
  return out;
}

base::Result<std::vector<model::ContentHit>> Search(sql::Database& db, const Query& q) {
  std::vector<model::ContentHit> hits;
  const std::string match = MatchExpression(q.text);
  // A text without terms, or a limit of zero or less, returns no hits and runs no query.
  if (match.empty() || q.limit <= 0) return hits;
  auto stmt = db.Prepare(kSearch);
  if (!stmt) return stmt.error();
  const bool by_branch = !q.branch.empty();
  // "(no branch)" is matched as the empty branch string.
  const std::string branch = q.branch == "(no branch)" ? "" : q.branch;

  // Only the best rows are sorted (a frequent word matches most of the
  // index); several rows of one turn count once, so a few more rows than
  // hits are asked for, and more again in the rare case that was not enough.
  // A filter applies after the ranking: then every row is ranked.
  const bool filtered = !q.repo.empty() || by_branch;
  std::vector<std::int64_t> rowids;
  // LIMIT -1 means no limit in SQLite, so a filtered query ranks every match. Otherwise limit 20
  // asks for 68 rows, then 272, then 1088, until enough hits are found.
  for (std::int64_t rows = filtered ? -1 : std::int64_t{q.limit} * 3 + 8;; rows *= 4) {
    hits.clear();
    rowids.clear();
    std::unordered_set<std::string> seen;  // session id and turn
    std::int64_t read = 0;
    stmt->Reset();
    stmt->Bind(1, match).Bind(2, q.repo).Bind(3, std::int64_t{by_branch}).Bind(4, branch).Bind(5, rows);
    while (hits.size() < static_cast<std::size_t>(q.limit)) {
      auto row = stmt->Step();
      if (!row) return row.error();
      if (!*row) break;
      ++read;
      model::ContentHit h;
      h.id = stmt->Text(1);
      h.turn_index = stmt->Int(5);
      // The key joins id and turn with a NUL byte, so that different ids and turns cannot produce
      // the same key; later rows of a seen turn are skipped.
      if (!seen.insert(h.id + '\0' + std::to_string(h.turn_index)).second) continue;
      rowids.push_back(stmt->Int(0));
      h.title = stmt->Text(2);
      h.repo = stmt->Text(3);
      h.branch = stmt->Text(4);
      const std::int64_t role = stmt->Int(6);
      // A role outside 0 to 2 is reported as the user role.
      h.role = RoleName(role >= 0 && role <= 2 ? static_cast<Role>(role) : Role::kUser);
      hits.push_back(std::move(h));
    }
    // read < rows means the query returned fewer rows than asked for, so a larger limit would find
    // nothing more.
    if (filtered || hits.size() >= static_cast<std::size_t>(q.limit) || read < rows) break;
  }
  stmt->Reset();

  auto snippet = db.Prepare(kSnippet);
  if (!snippet) return snippet.error();
  for (std::size_t k = 0; k < hits.size(); ++k) {
    snippet->Reset();
    // Each hit's snippet uses the same match on that hit's rowid; with no row the snippet stays
    // empty.
    snippet->Bind(1, match).Bind(2, rowids[k]);
    auto row = snippet->Step();
    if (!row) return row.error();
    if (*row) hits[k].snippet = snippet->Text(0);
  }
  return hits;
}

}  // namespace scancache::fulltext
