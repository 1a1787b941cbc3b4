// Inner operations of the scan cache, for its own sources, its tests and the
// benchmarks. Other modules include scancache/scancache.h (and, for the search
// query, scancache/fulltext.h) only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/time.h"
#include "scancache/scancache.h"
#include "scancache/sqlite.h"

namespace scancache {

// Indexes every queued session on the calling thread.
base::Status RunIndexer(Cache& c);

// The cache's meta table: a key's value ("" when absent), and setting one.
// REQUIRES: no concurrent use of the cache.
std::string GetMeta(Cache& c, std::string_view key);
base::Status SetMeta(Cache& c, std::string_view key, std::string_view value);
// The scanning connection. REQUIRES: no concurrent use of the cache.
sql::Database& Db(Cache& c);

// 0 for the unset time, else whole Unix seconds; and back (local zone).
std::int64_t toUnix(const base::Time& t);
base::Time fromUnix(std::int64_t sec);

}  // namespace scancache

namespace scancache::fulltext {

// The FTS5 expression for `text`: every whitespace-separated term as a
// quoted string (inner quotes doubled), the last token of each as a prefix
// when that token is a word of three or more characters, joined by spaces
// (every term must match). Empty when the text holds no term.
std::string MatchExpression(std::string_view text);

}  // namespace scancache::fulltext
