#include "scancache/scancache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/file.h"
#include "base/parallel.h"
#include "scancache/fulltext.h"
#include "scancache/indexer.h"
#include "scancache/internal.h"
#include "scancache/sessions_table.h"
#include "scancache/sqlite.h"
#include "scancache/tokenizer.h"

namespace scancache {

namespace {

// Pages the log may hold before a commit that writes copies them into the
// database file (SQLite's default, set explicitly because a first scan turns
// it off for its own commit).
constexpr std::string_view kAutoCheckpoint = "PRAGMA wal_autocheckpoint=1000";

constexpr std::string_view kCreateMeta =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

constexpr std::string_view kCreateIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_sessions_repo   ON sessions(repo_key)",
    "CREATE INDEX IF NOT EXISTS idx_sessions_ended  ON sessions(ended_at)",
    "CREATE INDEX IF NOT EXISTS idx_sessions_tokens ON sessions(total_tokens)",
};

constexpr std::string_view kCreateFacets = R"(CREATE TABLE IF NOT EXISTS session_facets (
  session_id TEXT NOT NULL,
  kind       TEXT NOT NULL,
  name       TEXT NOT NULL,
  count      INTEGER NOT NULL,
  PRIMARY KEY (session_id, kind, name),
  FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE
))";

constexpr std::string_view kCreateFacetIndex =
    "CREATE INDEX IF NOT EXISTS idx_facets_kind ON session_facets(kind, name)";

std::unordered_map<std::string, CachedRow> loadAll(sql::Database& db) {
  std::unordered_map<std::string, CachedRow> rows;
  auto stmt = db.Prepare(SelectSessionsSQL());
  if (!stmt) return rows;
  for (;;) {
    auto step = stmt->Step();
    if (!step || !*step) break;
    CachedRow row;
    // A row whose columns do not have the stored types is skipped.
    if (!ReadSessionRow(*stmt, row)) continue;
    std::string id = row.summary.id;
    rows.insert_or_assign(std::move(id), std::move(row));
  }
  return rows;
}

base::Status upsert(sql::Statement& stmt, std::int64_t mtime, std::int64_t size, std::int64_t now,
                    const model::SessionSummary& m) {
  stmt.Reset();
  BindSessionRow(stmt, m, mtime, size, now);
  return stmt.Run();
}

// Replaces the facet rows of session `id`; `had_rows` false skips the delete
// when the table is known to hold none.
base::Status replaceFacets(sql::Statement& del, sql::Statement& ins, const std::string& id,
                           const std::vector<facet::Item>& items, bool had_rows) {
  if (had_rows) {
    del.Reset();
    del.Bind(1, id);
    if (auto st = del.Run(); !st) return st;
  }
  for (const facet::Item& it : items) {
    // The strings outlive the step, so SQLite need not copy them.
    ins.Reset();
    ins.BindUncopied(1, id).BindUncopied(2, it.kind).BindUncopied(3, it.name).Bind(4, it.count);
    if (auto st = ins.Run(); !st) return st;
  }
  ins.Reset();
  return {};
}

// A schema version mark that is a number above this program's.
bool isNewerSchema(std::string_view mark) {
  std::int64_t v = 0;
  std::int64_t ours = 0;
  auto r = std::from_chars(mark.data(), mark.data() + mark.size(), v);
  (void)std::from_chars(kSchemaVersion.data(), kSchemaVersion.data() + kSchemaVersion.size(), ours);
  return !mark.empty() && r.ec == std::errc() && r.ptr == mark.data() + mark.size() && v > ours;
}

std::string idOf(const std::string& path) {
  std::string_view name = path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.ends_with(".jsonl")) name.remove_suffix(6);
  return std::string(name);
}

}  // namespace

std::int64_t toUnix(const base::Time& t) { return t.IsZero() ? 0 : t.UnixSeconds(); }

base::Time fromUnix(std::int64_t sec) {
  return sec == 0 ? base::Time() : base::Time::LocalFromUnix(sec);
}

namespace {

// Counts the facets from the lines as the summary scan has read them, so
// each changed file is read, and each line parsed, once.
class ParseObserver final : public scanner::LineObserver {
 public:
  void OnLine(std::string_view, const elements::Line& l, elements::Transcript from,
              const elements::UsageChange& usage) override {
    counter.AddCounted(l, from, usage);
  }
  facet::Counter counter;
};

}  // namespace

base::Result<Parsed> ParseFile(const std::string& path) {
  ParseObserver seen;
  auto summary = scanner::ScanFile(path, &seen);
  if (!summary) return summary.error();
  return Parsed{std::move(*summary), seen.counter.Items()};
}

namespace {

// Local time as in cache.db.corrupt-20260102-150405.
std::string fileStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Moves the database file and its log files (a log left beside a new file
// would be replayed into it) to a name that is not taken; returns the new
// path of the database file.
base::Result<std::string> moveAside(const std::string& path) {
  const std::string base = path + ".corrupt-" + fileStamp();
  std::string aside = base;
  std::error_code ec;
  for (int n = 1; std::filesystem::exists(aside, ec) || std::filesystem::exists(aside + "-wal", ec);
       ++n) {
    aside = base + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) return base::Error::IO("rename " + path + ": " + ec.message());
  for (const char* suffix : {"-wal", "-shm"}) {
    std::error_code log_ec;
    if (!std::filesystem::exists(path + suffix, log_ec)) continue;
    std::filesystem::rename(path + suffix, aside + suffix, log_ec);
    if (log_ec) std::filesystem::remove(path + suffix, log_ec);
  }
  return aside;
}

}  // namespace

base::Result<std::unique_ptr<Cache>> Cache::openChecked(const std::string& path,
                                                        const Options& opts) {
  auto db = sql::Database::Open(path);
  if (!db) return db.error();
  auto search_db = sql::Database::Open(path);
  if (!search_db) return search_db.error();
  std::unique_ptr<Cache> cache(new Cache(std::make_unique<sql::Database>(std::move(*db)),
                                         std::make_unique<sql::Database>(std::move(*search_db)), opts));
  if (auto st = cache->migrate(); !st) return st.error();
  if (auto st = cache->openIndexer(path); !st) return st.error();
  return cache;
}

base::Result<std::unique_ptr<Cache>> Cache::Open(const std::string& path, Options opts) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (auto st = base::MakeDirs(folder); !st) return st.error();
  if (!opts.parse) opts.parse = ParseFile;
  auto cache = openChecked(path, opts);
  if (cache || cache.error().code() != base::Error::Code::kCorrupt) return cache;
  // Nothing in a corrupt cache can be trusted or repaired in place; it is kept
  // for a look and the cache starts over, so this start still gets one.
  auto aside = moveAside(path);
  if (!aside) return cache.error();
  auto fresh = openChecked(path, opts);
  if (fresh) (*fresh)->moved_aside_ = {*aside, cache.error().message()};
  return fresh;
}

base::Status Cache::openIndexer(const std::string& path) {
  auto indexer = fulltext::Indexer::Open(path, opts_.busy_timeout_ms, opts_.read_texts);
  if (!indexer) return indexer.error();
  indexer_ = std::move(*indexer);
  return {};
}

void Cache::StartIndexer() {
  std::lock_guard lock(mu_);
  if (!closed_) indexer_->Start();
}

base::Status RunIndexer(Cache& c) { return c.indexer_->RunPending(); }

std::string GetMeta(Cache& c, std::string_view key) { return c.getMeta(key); }

base::Status SetMeta(Cache& c, std::string_view key, std::string_view value) {
  return c.setMeta(key, value);
}

sql::Database& Db(Cache& c) { return *c.db_; }

base::Status Cache::migrate() {
  // Connection settings first: they apply to this connection for its life.
  // A new cache file takes 16 KiB pages (an existing file keeps its own):
  // fewer, shallower pages for the facet rows make the first scan's inserts
  // and its commit cheaper.
  if (auto st = db_->Exec("PRAGMA page_size=16384"); !st) return st;
  const std::string busy = fmt::format("PRAGMA busy_timeout={}", opts_.busy_timeout_ms);
  // The busy time-out goes first so that switching the journal mode waits for
  // another connection rather than failing at once.
  for (std::string_view pragma : {std::string_view(busy), std::string_view("PRAGMA journal_mode=WAL"),
                                  std::string_view("PRAGMA synchronous=NORMAL"),
                                  std::string_view("PRAGMA foreign_keys=ON"),
                                  kAutoCheckpoint,
                                  // The facet queries group tens of thousands of rows;
                                  // a larger page cache keeps them in memory.
                                  std::string_view("PRAGMA cache_size=-32768")}) {
    if (auto st = db_->Exec(pragma); !st) return st;
  }
  // Every page is read once here: a damaged file fails now, where it can
  // be replaced, rather than in the middle of a scan.
  if (auto st = quickCheck(); !st) return st;
  if (auto st = fulltext::RegisterTokenizer(*db_); !st) return st;
  std::string schema = getMeta("schema_version");
  if (isNewerSchema(schema)) {
    // Written by a later version of the program, which may still want it.
    return base::Error::Unavailable(fmt::format(
        "cache schema {} is newer than this program's {}; the cache is left as it is",
        schema, kSchemaVersion));
  }
  if (auto st = db_->Exec(kCreateMeta); !st) return st;
  if (!schema.empty() && schema != kSchemaVersion) {
    if (auto st = fulltext::DropTables(*db_); !st) return st;
    if (auto st = db_->Exec("DROP TABLE IF EXISTS session_facets"); !st) return st;
    if (auto st = db_->Exec("DROP TABLE IF EXISTS sessions"); !st) return st;
  }
  if (auto st = db_->Exec(CreateSessionsSQL()); !st) return st;
  for (std::string_view idx : kCreateIndexes) {
    if (auto st = db_->Exec(idx); !st) return st;
  }
  if (auto st = db_->Exec(kCreateFacets); !st) return st;
  if (auto st = db_->Exec(kCreateFacetIndex); !st) return st;
  if (auto st = fulltext::CreateTables(*db_); !st) return st;
  if (auto st = setMeta("schema_version", kSchemaVersion); !st) return st;

  // The search connection only reads, and waits for a writer as long.
  std::lock_guard lock(search_mu_);
  for (std::string_view pragma : {std::string_view(busy), std::string_view("PRAGMA query_only=1")}) {
    if (auto st = search_db_->Exec(pragma); !st) return st;
  }
  return fulltext::RegisterTokenizer(*search_db_);
}

base::Status Cache::quickCheck() {
  auto stmt = db_->Prepare("PRAGMA quick_check");
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  if (!*row) return base::Error::Corrupt("quick_check: no answer");
  std::string verdict = stmt->Text(0);
  if (verdict != "ok") return base::Error::Corrupt("quick_check: " + verdict);
  return {};
}

Cache::Cache(std::unique_ptr<sql::Database> db, std::unique_ptr<sql::Database> search_db, Options opts)
    : db_(std::move(db)), search_db_(std::move(search_db)), opts_(std::move(opts)) {}

Cache::~Cache() = default;

base::Status Cache::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  closed_ = true;
  indexer_->Stop();
  {
    std::lock_guard search(search_mu_);
    search_closed_ = true;
    sql::Database closing = std::move(*search_db_);
  }
  sql::Database closing = std::move(*db_);
  return {};
}

base::Result<std::vector<model::ContentHit>> Cache::SearchContent(const fulltext::Query& q) {
  std::lock_guard lock(search_mu_);
  if (search_closed_) return base::Error::Unavailable("the scan cache is closed");
  return fulltext::Search(*search_db_, q);
}

base::Result<bool> Cache::Indexing() {
  std::lock_guard lock(search_mu_);
  if (search_closed_) return base::Error::Unavailable("the scan cache is closed");
  return fulltext::AnyQueued(*search_db_);
}

std::string Cache::getMeta(std::string_view key) {
  auto stmt = db_->Prepare("SELECT value FROM meta WHERE key=?");
  if (!stmt) return {};
  stmt->Bind(1, key);
  auto row = stmt->Step();
  if (!row || !*row) return {};
  return stmt->Text(0);
}

base::Status Cache::setMeta(std::string_view key, std::string_view value) {
  auto stmt = db_->Prepare(
      "INSERT INTO meta(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value");
  if (!stmt) return stmt.error();
  stmt->Bind(1, key).Bind(2, value);
  return stmt->Run();
}

scanner::ScanResult Cache::Scan(const std::string& dir, std::stop_token stop) {
  std::lock_guard lock(mu_);
  if (closed_) return scanner::ScanAllUntil(dir, stop);

  if (getMeta("parser_version") != kParserVersion || getMeta("scan_dir") != dir) {
    // Errors are ignored: at worst the next scan tries again.
    (void)db_->Exec("DELETE FROM sessions");
    (void)fulltext::DropTables(*db_);
    (void)fulltext::CreateTables(*db_);
    (void)setMeta("parser_version", kParserVersion);
    (void)setMeta("scan_dir", dir);
  }
  std::unordered_map<std::string, CachedRow> cached = loadAll(*db_);
  scanner::FileList files = scanner::ListSessionFiles(dir);
  const std::int64_t now = base::Time::Now().UnixSeconds();

  if (stop.stop_requested()) return {};
  auto tx = sql::Transaction::Begin(*db_, sql::Transaction::Lock::kImmediate);
  if (!tx) return scanner::ScanAllUntil(dir, stop);

  scanner::ScanResult result;
  result.skipped = files.skipped();
  result.sessions.reserve(files.paths.size());
  auto up = db_->Prepare(UpsertSessionSQL());
  auto del = db_->Prepare("DELETE FROM session_facets WHERE session_id=?");
  auto ins = db_->Prepare("INSERT INTO session_facets(session_id, kind, name, count) VALUES(?,?,?,?)");
  auto texts = fulltext::Writer::Prepare(*db_);
  if (!up || !del || !ins || !texts) {
    tx->Rollback();
    return scanner::ScanAllUntil(dir, stop);
  }

  // When the scan fills an empty cache there are no facet rows to replace.
  bool facets_empty = false;
  if (cached.empty()) {
    if (auto any = db_->Prepare("SELECT 1 FROM session_facets LIMIT 1"); any) {
      auto row = any->Step();
      facets_empty = row && !*row;
    }
  }

  // One slot per listed file. Whichever thread takes a slot stats the file,
  // decides whether the stored row still holds (same second and size) and, if
  // not, parses the file; it sets `ready` last.
  enum class State { kStatFailed, kCached, kParse };
  struct Slot {
    State state = State::kStatFailed;
    std::string id;
    std::int64_t mtime = 0;
    std::int64_t size = 0;
    const CachedRow* row = nullptr;
    std::optional<base::Result<Parsed>> parsed;
    std::atomic<int> ready{0};  // 1 once the fields above are final
  };
  const std::size_t n = files.paths.size();
  std::vector<Slot> slots(n);
  std::atomic<std::size_t> next{0};
  // `cached` is only read while the pool runs.
  auto take = [&](std::size_t i) {
    Slot& slot = slots[i];
    const std::string& path = files.paths[i];
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      slot.id = idOf(path);
      slot.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
      slot.size = static_cast<std::int64_t>(st.st_size);
      auto it = cached.find(slot.id);
      if (it != cached.end() && it->second.mtime == slot.mtime && it->second.size == slot.size) {
        slot.state = State::kCached;
        slot.row = &it->second;
      } else {
        slot.state = State::kParse;
        slot.parsed.emplace(opts_.parse(path));
      }
    }
    slot.ready.store(1, std::memory_order_release);
    slot.ready.notify_one();
  };

  // The slots are taken by a pool of threads of which this thread is one:
  // between two slots of its own it consumes, in listing order, every slot
  // that has become ready and writes its row. Every database statement runs
  // on this thread. It sleeps only when no slot is left to take and the next
  // one in order is still being parsed by a worker, so a scan costs a handful
  // of thread wake-ups rather than one per file.
  const std::size_t threads =
      std::min(opts_.workers > 0 ? opts_.workers : base::DefaultWorkers(), n);
  std::vector<std::jthread> pool;
  for (std::size_t w = 1; w < threads; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < n; i = next++) take(i);
    });
  }

  std::unordered_set<std::string> seen;
  seen.reserve(n);
  bool writing = true;
  bool queued = false;  // sessions for the indexer
  for (Slot& slot : slots) {
    if (stop.stop_requested()) {
      // No slot is taken any more; the workers finish the file they hold
      // and end when the pool is joined below.
      next.store(n);
      tx->Rollback();
      return result;
    }
    while (slot.ready.load(std::memory_order_acquire) == 0) {
      if (std::size_t i = next++; i < n) {
        take(i);
      } else {
        slot.ready.wait(0, std::memory_order_acquire);
      }
    }
    switch (slot.state) {
      case State::kStatFailed:
        result.skipped++;
        break;
      case State::kCached:
        seen.insert(slot.id);
        result.sessions.push_back(slot.row->summary);
        break;
      case State::kParse: {
        // A file that fails to parse keeps its stored row. The same id can
        // come twice (one session in two folders): the second replaces the
        // first's facet rows.
        const bool repeated = !seen.insert(slot.id).second;
        base::Result<Parsed>& parsed = *slot.parsed;
        if (!parsed) {
          result.skipped++;
          break;
        }
        const bool had_facets = !facets_empty || repeated;
        if (writing && (!upsert(*up, slot.mtime, slot.size, now, parsed->summary) ||
                        !replaceFacets(*del, *ins, parsed->summary.id, parsed->items, had_facets) ||
                        (opts_.index_messages &&
                         !texts->Queue(parsed->summary.id, files.paths[&slot - slots.data()])))) {
          // Nothing of this scan is stored, but every summary it computed is
          // still returned: a cache that cannot be written must not hide
          // sessions from the list.
          tx->Rollback();
          writing = false;
        }
        queued = queued || opts_.index_messages;
        result.sessions.push_back(std::move(parsed->summary));
        // The facets are written; their memory goes back now rather than
        // when the whole scan ends.
        std::vector<facet::Item>().swap(parsed->items);
        break;
      }
    }
  }

  if (!writing) return result;
  auto gone = db_->Prepare("DELETE FROM sessions WHERE id=?");
  if (!gone) {
    tx->Rollback();
    return result;
  }
  for (const auto& [id, row] : cached) {
    if (seen.contains(id)) continue;
    gone->Reset();
    gone->Bind(1, id);
    if (!gone->Run() || !texts->Forget(id)) {
      tx->Rollback();
      return result;
    }
  }
  // The commit of a scan that filled an empty cache would be followed by a
  // checkpoint copying every page just written into the database file once
  // more. That copy is left to a later commit that writes, or to closing: the
  // log holds the pages meanwhile, as safely as the database file would.
  const bool defer_checkpoint = cached.empty();
  if (defer_checkpoint) (void)db_->Exec("PRAGMA wal_autocheckpoint=0");
  if (!tx->Commit()) {
    tx->Rollback();
    queued = false;
  }
  if (defer_checkpoint) (void)db_->Exec(kAutoCheckpoint);
  if (queued) indexer_->Wake();
  return result;
}

Cache::Sums Cache::groupedSums(std::string_view kind, int limit) {
  AnswersKey key;
  key.changes = sqlite3_total_changes64(db_->handle());
  if (auto v = db_->Prepare("PRAGMA data_version"); v) {
    if (auto row = v->Step(); row && *row) key.data_version = v->Int(0);
  }
  if (key != answers_key_ || key.data_version < 0) {
    answers_.clear();
    answers_key_ = key;
  }
  if (limit < 0) limit = 0;
  auto it = answers_.find(std::make_pair(std::string(kind), limit));
  if (it != answers_.end()) return it->second;

  std::string q = "SELECT name, SUM(count) AS c FROM session_facets WHERE kind=? GROUP BY name "
                  "ORDER BY c DESC, name ASC";
  if (limit > 0) q += " LIMIT ?";
  Sums out;
  bool complete = false;
  if (auto stmt = db_->Prepare(q); stmt) {
    stmt->Bind(1, kind);
    if (limit > 0) stmt->Bind(2, static_cast<std::int64_t>(limit));
    for (;;) {
      auto row = stmt->Step();
      if (!row) break;  // an error: answer what was read, keep nothing
      if (!*row) {
        complete = true;
        break;
      }
      if (stmt->ColumnType(0) != SQLITE_TEXT || stmt->ColumnType(1) != SQLITE_INTEGER) continue;
      out.emplace_back(stmt->Text(0), stmt->Int(1));
    }
  }
  // An answer cut short by an error is not kept: the next call asks again.
  // The dashboard asks a handful of questions; a caller asking many more
  // starts the collection afresh rather than growing it.
  constexpr std::size_t kMaxKeptAnswers = 64;
  if (answers_.size() >= kMaxKeptAnswers) answers_.clear();
  if (complete) answers_.emplace(std::make_pair(std::string(kind), limit), out);
  return out;
}

std::vector<model::NamedTokens> Cache::ModelTokens() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  std::vector<model::NamedTokens> out;
  for (const auto& [name, n] : groupedSums(facet::kModelTok, 0)) {
    model::NamedTokens t;
    t.name = name;
    t.tokens = n;
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<model::NamedCount> Cache::TopFacet(std::string_view kind, int limit) {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  std::vector<model::NamedCount> out;
  for (const auto& [name, n] : groupedSums(kind, limit)) {
    model::NamedCount t;
    t.name = name;
    t.count = n;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace scancache
