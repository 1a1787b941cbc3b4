/*
 * Generates the sessions table's CREATE, SELECT and upsert statements from one ordered column
 * array, and binds and reads rows by walking that same array. BindSessionRow visits every column
 * with parameter numbers counting from 1. ReadSessionRow visits only columns that have a read
 * function, in the order makeSelect lists them, so result column numbers line up with the SELECT
 * text. Each statement string is built once and cached. Bind only after preparing
 * UpsertSessionSQL, and read only after stepping SelectSessionsSQL onto a row.
 */
#include "scancache/sessions_table.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <simdjson.h>

#include "model/json.h"
#include "scancache/internal.h"

namespace scancache {
namespace {

// What BindSessionRow writes: the summary, the file's stamp and the time.
struct RowIn {
  // A reference, so a RowIn must not outlive the summary; BindSessionRow builds one on its own
  // stack for a single pass.
  const model::SessionSummary& m;
  std::int64_t mtime;
  std::int64_t size;
  // Bound into both created_at and updated_at.
  std::int64_t now;
};

// Gives both the declared SQL type in CREATE TABLE and the storage class that holdsType accepts on
// read.
enum class Type { kText, kInteger, kReal };

std::string_view typeName(Type t) {
  switch (t) {
    case Type::kText: return "TEXT";
    case Type::kInteger: return "INTEGER";
    case Type::kReal: return "REAL";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// One column of the sessions table. `bind` sets parameter `idx` from the row
// being written; `read`, absent for columns the program never reads back,
// fills the row from result column `col`.
struct Column {
  std::string_view name;
  Type type;
  std::string_view constraints;  // after the type in CREATE TABLE
  // Every entry in kColumns sets this, because BindSessionRow calls it without a null check.
  void (*bind)(sql::Statement& s, int idx, const RowIn& in);
  // A null read leaves the column out of the SELECT and out of ReadSessionRow's column count.
  void (*read)(const sql::Statement& s, int col, CachedRow& row) = nullptr;
  // Written when a row is first inserted, kept when it is updated.
  bool insert_only = false;
};

// The model list is stored as the text of a JSON array.
std::string modelsJSON(const std::vector<std::string>& models) {
  model::JsonWriter w;
  model::WriteJSON(w, models);
  return w.str();
}

// Any failure yields an empty list and drops strings already parsed: a document that is not an
// array, or an array holding a non-string such as ["a",1], both give {}.
std::vector<std::string> parseModels(const std::string& text) {
  std::vector<std::string> out;
  // simdjson needs padding after the input, so the text is copied into a padded buffer.
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (parser.iterate(padded).get(doc)) return {};
  simdjson::ondemand::array arr;
  if (doc.get_array().get(arr)) return {};
  for (auto el : arr) {
    std::string_view s;
    if (el.get_string().get(s)) return {};
    out.emplace_back(s);
  }
  return out;
}

using S = sql::Statement;

// The columns in their stored order (the cache's schema version names this
// list: a change to it needs a new kSchemaVersion). The id comes first: it is
// the primary key, the upsert's conflict target.
constexpr Column kColumns[] = {
    {"id", Type::kText, "PRIMARY KEY", [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.id); },
     [](const S& s, int c, CachedRow& r) { r.summary.id = s.Text(c); }},
    {"repo_key", Type::kText, "NOT NULL",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.repo_key); },
     [](const S& s, int c, CachedRow& r) { r.summary.repo_key = s.Text(c); }},
    {"repo_name", Type::kText, "NOT NULL DEFAULT ''",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.repo_name); },
     [](const S& s, int c, CachedRow& r) { r.summary.repo_name = s.Text(c); }},
    {"repo_root", Type::kText, "NOT NULL DEFAULT ''",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.repo_root); },
     [](const S& s, int c, CachedRow& r) { r.summary.repo_root = s.Text(c); }},
    {"branch", Type::kText, "NOT NULL DEFAULT ''",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.branch); },
     [](const S& s, int c, CachedRow& r) { r.summary.branch = s.Text(c); }},
    {"title", Type::kText, "NOT NULL DEFAULT ''",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.title); },
     [](const S& s, int c, CachedRow& r) { r.summary.title = s.Text(c); }},
    {"models", Type::kText, "NOT NULL DEFAULT '[]'",
     [](S& s, int i, const RowIn& in) { s.Bind(i, modelsJSON(in.m.models)); },
     [](const S& s, int c, CachedRow& r) { r.summary.models = parseModels(s.Text(c)); }},
    {"message_count", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.message_count); },
     [](const S& s, int c, CachedRow& r) { r.summary.message_count = s.Int(c); }},
    {"tok_input", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.tokens.input); },
     [](const S& s, int c, CachedRow& r) { r.summary.tokens.input = s.Int(c); }},
    {"tok_output", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.tokens.output); },
     [](const S& s, int c, CachedRow& r) { r.summary.tokens.output = s.Int(c); }},
    {"tok_cache_creation", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.tokens.cache_creation); },
     [](const S& s, int c, CachedRow& r) { r.summary.tokens.cache_creation = s.Int(c); }},
    {"tok_cache_read", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.tokens.cache_read); },
     [](const S& s, int c, CachedRow& r) { r.summary.tokens.cache_read = s.Int(c); }},
    // Also the token sum's total, which is not stored apart.
    {"total_tokens", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.total_tokens); },
     [](const S& s, int c, CachedRow& r) {
       r.summary.total_tokens = s.Int(c);
       // tokens.total has no column of its own, so it is restored from total_tokens.
       r.summary.tokens.total = r.summary.total_tokens;
     }},
    {"total_duration_ms", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.total_duration_ms); },
     [](const S& s, int c, CachedRow& r) { r.summary.total_duration_ms = s.Int(c); }},
    {"estimated_cost_usd", Type::kReal, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.estimated_cost_usd); },
     [](const S& s, int c, CachedRow& r) { r.summary.estimated_cost_usd = s.Double(c); }},
    {"started_at", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, toUnix(in.m.started_at)); },
     [](const S& s, int c, CachedRow& r) { r.summary.started_at = fromUnix(s.Int(c)); }},
    {"ended_at", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, toUnix(in.m.ended_at)); },
     [](const S& s, int c, CachedRow& r) { r.summary.ended_at = fromUnix(s.Int(c)); }},
    {"subagent_count", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.subagent_count); },
     [](const S& s, int c, CachedRow& r) { r.summary.subagent_count = s.Int(c); }},
    {"status", Type::kText, "NOT NULL DEFAULT 'historical'",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.status); },
     [](const S& s, int c, CachedRow& r) { r.summary.status = s.Text(c); }},
    {"file_path", Type::kText, "NOT NULL",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.m.file_path); },
     [](const S& s, int c, CachedRow& r) { r.summary.file_path = s.Text(c); }},
    {"file_mtime", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.mtime); },
     [](const S& s, int c, CachedRow& r) { r.mtime = s.Int(c); }},
    // The size as stamped is the summary's file size too.
    {"file_size_bytes", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.size); },
     [](const S& s, int c, CachedRow& r) {
       // The stamped size fills both the cache stamp and the summary's file_size_bytes.
       r.size = s.Int(c);
       r.summary.file_size_bytes = r.size;
     }},
    {"created_at", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.now); }, nullptr, /*insert_only=*/true},
    {"updated_at", Type::kInteger, "NOT NULL DEFAULT 0",
     [](S& s, int i, const RowIn& in) { s.Bind(i, in.now); }},
};

// Whether a result column holds what the column stores; a REAL column may
// hold an integral value, which SQLite keeps as an integer.
bool holdsType(const S& s, int col, Type t) {
  // Reports the storage class of the value in the current row; a NULL value matches none of the
  // three types, so ReadSessionRow rejects it.
  const int got = s.ColumnType(col);
  switch (t) {
    case Type::kText: return got == SQLITE_TEXT;
    case Type::kInteger: return got == SQLITE_INTEGER;
    // A REAL column also accepts SQLITE_INTEGER, because SQLite may store an integral real such as
    // 0 as an integer.
    case Type::kReal: return got == SQLITE_FLOAT || got == SQLITE_INTEGER;
  }
  return false;
}

// Each column becomes a line of two spaces, the name padded to 18 characters, the type and the
// constraints, e.g. "  id                 TEXT PRIMARY KEY". Lines are joined by ",\n".
std::string makeCreate() {
  std::string sql = "CREATE TABLE IF NOT EXISTS sessions (\n";
  bool first = true;
  for (const Column& c : kColumns) {
    sql += fmt::format("{}  {:<18} {} {}", first ? "" : ",\n", c.name, typeName(c.type),
                       c.constraints);
    first = false;
  }
  return sql + "\n)";
}

// created_at and updated_at have no read function, so the SELECT names 22 of the 24 columns,
// numbered 0 to 21.
std::string makeSelect() {
  std::string cols;
  for (const Column& c : kColumns) {
    if (c.read == nullptr) continue;
    cols += fmt::format("{}{}", cols.empty() ? "" : ", ", c.name);
  }
  return fmt::format("SELECT {} FROM sessions", cols);
}

std::string makeUpsert() {
  std::string cols;
  std::string params;
  std::string updates;
  for (const Column& c : kColumns) {
    cols += fmt::format("{}{}", cols.empty() ? "" : ", ", c.name);
    // One "?" per column, 24 in all, matching the parameters 1 to 24 that BindSessionRow sets.
    params += params.empty() ? "?" : ",?";
    // The id is the conflict target and created_at is insert-only, so neither appears in SET; an
    // update therefore keeps the row's first created_at. Each excluded.x is the value the failed
    // insert proposed.
    if (c.name == kColumns[0].name || c.insert_only) continue;
    updates += fmt::format("{}{}=excluded.{}", updates.empty() ? "" : ", ", c.name, c.name);
  }
  return fmt::format("INSERT INTO sessions ({}) VALUES ({}) ON CONFLICT({}) DO UPDATE SET {}",
                     cols, params, kColumns[0].name, updates);
}

}  // namespace

const std::string& CreateSessionsSQL() {
  // A function-local static is built once, on first call, with thread-safe initialisation, and the
  // returned reference stays valid for the rest of the program.
  static const std::string sql = makeCreate();
  return sql;
}

const std::string& SelectSessionsSQL() {
  static const std::string sql = makeSelect();
  return sql;
}

const std::string& UpsertSessionSQL() {
  static const std::string sql = makeUpsert();
  return sql;
}

void BindSessionRow(sql::Statement& stmt, const model::SessionSummary& summary,
                    std::int64_t mtime, std::int64_t size, std::int64_t now) {
  const RowIn in{summary, mtime, size, now};
  int idx = 1;  // parameters are 1-based
  // Binding follows kColumns order, so the parameter numbers match the column list that makeUpsert
  // emitted.
  for (const Column& c : kColumns) c.bind(stmt, idx++, in);
}

bool ReadSessionRow(const sql::Statement& stmt, CachedRow& row) {
  // col advances only for readable columns; e.g. file_mtime is entry 20 and also result column 20,
  // because no unread column comes before it.
  int col = 0;
  for (const Column& c : kColumns) {
    if (c.read == nullptr) continue;
    // Returns on the first mismatch, so columns already read stay written into `row`.
    if (!holdsType(stmt, col, c.type)) return false;
    c.read(stmt, col++, row);
  }
  return true;
}

}  // namespace scancache
