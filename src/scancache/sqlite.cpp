/*
 * Wraps a SQLite connection, a prepared statement and a transaction as move-only owners of their
 * handles, and maps SQLite result codes to base::Error through errorOf. A failed Bind is stored in
 * bind_rc_ and reported by the next Step, so chained Bind calls need no checks of their own. Reset
 * clears the stored failure along with the bindings. A Transaction issues ROLLBACK in its
 * destructor unless Commit succeeded.
 */
#include "scancache/sqlite.h"

#include <fmt/format.h>

#include <mutex>

namespace scancache::sql {

namespace {

base::Error errorOf(sqlite3* db, int rc, std::string_view what) {
  // Prefers the connection's own message; without a handle it falls back to the generic text for
  // rc.
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  base::Error::Code code = base::Error::Code::kIO;
  // Extended codes are on, so the low byte picks the primary code: SQLITE_BUSY_SNAPSHOT (517) &
  // 0xFF is 5, SQLITE_BUSY, which maps to kUnavailable. Every code not listed maps to kIO.
  int primary = rc & 0xFF;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) code = base::Error::Code::kCorrupt;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) code = base::Error::Code::kUnavailable;
  return base::Error(code, fmt::format("{}: {}", what, msg != nullptr ? msg : "unknown error"));
}

// SQLite's allocation statistics take a global mutex around every malloc and
// free it makes (this build has no lookaside buffers, so that is every row
// written); nothing here reads them. The setting is process-wide and only
// accepted before the library initialises, hence once, before the first open.
void configureOnce() {
  static std::once_flag once;
  // Runs once per process, before the first open below.
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

base::Result<Database> Database::Open(const std::string& path) {
  configureOnce();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // errorOf runs before the close because it reads the message from the handle, which
    // sqlite3_open_v2 can return even when it fails.
    base::Error err = errorOf(db, rc, "open " + path);
    sqlite3_close_v2(db);
    return err;
  }
  // Turns on extended result codes, which errorOf masks back to primary codes.
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Database& Database::operator=(Database&& o) noexcept {
  if (this != &o) {
    // Closes the connection this object already holds before it takes over the other one.
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

base::Status Database::Exec(std::string_view sql) {
  // A string_view need not end in a NUL, but sqlite3_exec needs one, so the text is copied.
  std::string s(sql);
  int rc = sqlite3_exec(db_, s.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return errorOf(db_, rc, "exec");
  return {};
}

base::Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The explicit length removes the need for a terminator; with a null tail pointer, only the
  // first statement in `sql` is prepared.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return errorOf(db_, rc, "prepare");
  }
  return Statement(db_, stmt);
}

base::Error Database::LastError(std::string_view what) const {
  // Uses the connection's most recent error code and message.
  return errorOf(db_, sqlite3_errcode(db_), what);
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    bind_rc_ = o.bind_rc_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::Bind(int idx, std::int64_t v) {
  int rc = sqlite3_bind_int64(stmt_, idx, v);
  // Only the first failure is kept, so Step reports the earliest bind error.
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::Bind(int idx, double v) {
  int rc = sqlite3_bind_double(stmt_, idx, v);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::Bind(int idx, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text now, so `v` may change or go away afterwards.
  int rc = sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

Statement& Statement::BindUncopied(int idx, std::string_view v) {
  int rc = sqlite3_bind_text64(stmt_, idx, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
  return *this;
}

base::Result<bool> Statement::Step() {
  // A stored bind error fails the step before the statement runs.
  if (bind_rc_ != SQLITE_OK) return errorOf(db_, bind_rc_, "bind");
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return errorOf(db_, rc, "step");
}

base::Status Statement::Run() {
  for (;;) {
    auto r = Step();
    if (!r) return r.error();
    // Steps until SQLITE_DONE and discards any rows along the way.
    if (!*r) return {};
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // Every parameter returns to NULL, so the next run must bind all of them again.
  sqlite3_clear_bindings(stmt_);
  bind_rc_ = SQLITE_OK;
}

std::string Statement::Text(int col) const {
  // Fetches the text before the byte count, the order SQLite requires for the count to describe
  // that text. A NULL value gives an empty string.
  const unsigned char* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

base::Result<Transaction> Transaction::Begin(Database& db, Lock lock) {
  if (auto st = db.Exec(lock == Lock::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN"); !st) {
    return st.error();
  }
  return Transaction(&db);
}

Transaction::~Transaction() { Rollback(); }

base::Status Transaction::Commit() {
  // A second Commit, or a Commit after Rollback, is refused without touching the database.
  if (done_) return base::Error::Invalid("transaction already finished");
  auto st = db_->Exec("COMMIT");
  // done_ is set only on success, so after a failed COMMIT the destructor still issues ROLLBACK.
  if (st) done_ = true;
  return st;
}

void Transaction::Rollback() {
  if (done_) return;
  // Set before the ROLLBACK runs, so the destructor never issues a second one.
  done_ = true;
  // Fails harmlessly when SQLite already rolled back on its own.
  (void)db_->Exec("ROLLBACK");
}

}  // namespace scancache::sql
