// The message index in the cache database: an FTS5 table of the TurnTexts of
// every session (tokenizer.h), beside the session rows.
//
//   fulltext_docs(doc, session_id)        one row per session with texts
//   fulltext(text, turn, role)            its texts; rowid = doc << kSeqBits | n
//   fulltext_pending(session_id, path,    sessions whose texts are to be
//                    gen)                 (re)built; gen counts the requests
//
// A scan only queues the sessions it parsed (Writer::Queue) and drops the
// rows of the sessions it no longer finds (Writer::Forget), in its own
// transaction; the indexer (indexer.h) reads the queued transcripts and
// writes their texts later, apart from the scan.
//
// The rowids of one session's texts form one range, so that replacing or
// dropping them is a range delete. Queries are plain text: each
// whitespace-separated term is quoted as an FTS5 string, never read as
// query syntax.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/model.h"
#include "scancache/sqlite.h"
#include "scancache/turn_texts.h"

namespace scancache::fulltext {

inline constexpr int kSeqBits = 20;  // texts per session: up to 2^20 (turn, role) pairs

// Creates the tables when missing. REQUIRES: the tokenizer is registered.
base::Status CreateTables(sql::Database& db);
// Drops the tables (a schema change or a rebuild of every row).
base::Status DropTables(sql::Database& db);

// Writes the queue and the texts of sessions. Prepared statements of `db`,
// which must outlive the writer; the caller holds the transaction.
class Writer {
 public:
  static base::Result<Writer> Prepare(sql::Database& db);

  // Replaces every text of session `id` with `texts`.
  base::Status Replace(std::string_view id, const std::vector<TurnText>& texts);
  // Drops every text of session `id` and its place in the queue.
  base::Status Forget(std::string_view id);
  // Queues session `id`, read from `path`, for (re)building its texts; a
  // session already queued gets the new path and a new generation, so that
  // an indexer reading the older file does not take it off the queue.
  base::Status Queue(std::string_view id, std::string_view path);

 private:
  Writer(sql::Database& db, sql::Statement find, sql::Statement add_doc, sql::Statement drop_doc,
         sql::Statement drop_texts, sql::Statement add_text, sql::Statement queue,
         sql::Statement unqueue)
      : db_(&db),
        find_(std::move(find)),
        add_doc_(std::move(add_doc)),
        drop_doc_(std::move(drop_doc)),
        drop_texts_(std::move(drop_texts)),
        add_text_(std::move(add_text)),
        queue_(std::move(queue)),
        unqueue_(std::move(unqueue)) {}
  base::Result<std::optional<std::int64_t>> docOf(std::string_view id);
  base::Status dropTexts(std::int64_t doc);
  base::Status dropDoc(std::int64_t doc);

  sql::Database* db_;
  sql::Statement find_, add_doc_, drop_doc_, drop_texts_, add_text_, queue_, unqueue_;
};

// Whether any session waits in the queue: the index may miss its texts.
base::Result<bool> AnyQueued(sql::Database& db);

struct Query {
  std::string text;    // as typed
  int limit = 20;      // hits
  std::string repo;    // exact repository key; empty: all
  std::string branch;  // exact branch, "(no branch)" for none; empty: all
};

// The best hits for `q`: by relevance (bm25), then the session's end time,
// newest first; one hit per turn of a session. An empty list for a text
// without terms.
base::Result<std::vector<model::ContentHit>> Search(sql::Database& db, const Query& q);

}  // namespace scancache::fulltext
