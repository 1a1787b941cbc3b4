// A thin RAII layer over the SQLite C library: a connection, prepared
// statements with bound parameters, and transactions that roll back unless
// committed. Used only inside the scan cache.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace scancache::sql {

class Statement;

// One connection. Move-only; closes the connection when destroyed. Not safe
// for concurrent use: the owner serialises access.
class Database {
 public:
  static base::Result<Database> Open(const std::string& path);
  Database(Database&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Database& operator=(Database&& o) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters.
  base::Status Exec(std::string_view sql);
  base::Result<Statement> Prepare(std::string_view sql);
  base::Error LastError(std::string_view what) const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement; finalized when destroyed. Parameters are 1-based,
// columns 0-based.
class Statement {
 public:
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int idx, std::int64_t v);
  Statement& Bind(int idx, double v);
  Statement& Bind(int idx, std::string_view v);
  Statement& Bind(int idx, const char* v) { return Bind(idx, std::string_view(v)); }
  // Binds text without copying it: `v` must stay unchanged until the
  // statement is reset or bound again.
  Statement& BindUncopied(int idx, std::string_view v);

  // True when a row is ready, false when done.
  base::Result<bool> Step();
  // Steps to the end, for statements that return no rows.
  base::Status Run();
  void Reset();

  int ColumnType(int col) const { return sqlite3_column_type(stmt_, col); }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Double(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string Text(int col) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int bind_rc_ = SQLITE_OK;
};

// BEGIN on construction (Begin), ROLLBACK on destruction unless committed.
class Transaction {
 public:
  enum class Lock { kDeferred, kImmediate };
  // kImmediate takes the write lock at once, so a database that another
  // process holds fails here (after the busy time-out) rather than mid-way.
  static base::Result<Transaction> Begin(Database& db, Lock lock = Lock::kDeferred);
  Transaction(Transaction&& o) noexcept : db_(o.db_), done_(o.done_) { o.done_ = true; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  base::Status Commit();
  void Rollback();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
  bool done_ = false;
};

}  // namespace scancache::sql
