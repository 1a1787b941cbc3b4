// The sessions table of the scan cache: one row per session summary, with the
// modification second and size of the transcript it was read from. Every
// statement on the table (the CREATE, the SELECT of all rows, the upsert) is
// generated from one list of columns, and rows are bound and read in that
// list's order, so a column is added or changed in one place.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"
#include "scancache/sqlite.h"

namespace scancache {

// A stored row: the summary and the stamp of the file it was read from.
struct CachedRow {
  model::SessionSummary summary;
  std::int64_t mtime = 0;
  std::int64_t size = 0;
};

// CREATE TABLE IF NOT EXISTS sessions (...).
const std::string& CreateSessionsSQL();
// SELECT of every stored column of every row, for ReadSessionRow.
const std::string& SelectSessionsSQL();
// INSERT of one row that updates an existing row of the same id (keeping its
// created_at), for BindSessionRow.
const std::string& UpsertSessionSQL();

// Binds the parameters of UpsertSessionSQL: the summary, the file's stamp, and
// `now` for created_at (a new row) and updated_at.
void BindSessionRow(sql::Statement& stmt, const model::SessionSummary& summary,
                    std::int64_t mtime, std::int64_t size, std::int64_t now);
// Reads the current row of SelectSessionsSQL; false, leaving `row` partly
// filled, when a column does not hold its stored type.
bool ReadSessionRow(const sql::Statement& stmt, CachedRow& row);

}  // namespace scancache
