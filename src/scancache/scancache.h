// The scan cache: one row per session summary, the facets of each session and
// the index of its messages (fulltext.h) in a SQLite file, so that a scan
// re-reads only the transcripts whose modification second or size changed
// since the last scan.
//
// Thread contract: every public operation but SearchContent and Indexing
// takes mu_ for its whole run, so scans never overlap and facet queries wait
// for a running scan. Changed files are parsed on worker threads; every
// database statement of a scan runs on the calling thread under mu_.
// SearchContent and Indexing read through a connection of their own under
// search_mu_, so a search never waits for a scan: it sees the database as the
// last finished scan and indexer transaction left it. The message index is
// written by the indexer (indexer.h) on its own connection and thread, which
// the cache owns: a scan only queues the sessions it parsed and wakes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "facet/facet.h"
#include "model/model.h"
#include "scancache/turn_texts.h"
#include "scanner/scanner.h"

namespace scancache::sql {
class Database;  // scancache/sqlite.h, which keeps <sqlite3.h> to this module
}  // namespace scancache::sql

namespace scancache::fulltext {
struct Query;   // scancache/fulltext.h
class Indexer;  // scancache/indexer.h
}  // namespace scancache::fulltext

namespace scancache {

// Version marks: a different schema rebuilds the tables; a different parser
// (or projects folder) empties them at the next scan.
inline constexpr std::string_view kSchemaVersion = "5";
inline constexpr std::string_view kParserVersion = "8";

// What one transcript yields: its summary and its facets.
struct Parsed {
  model::SessionSummary summary;
  std::vector<facet::Item> items;
};
using ParseFunc = std::function<base::Result<Parsed>(const std::string& path)>;

// The summary (scanner::ScanFile) and the facets (facet::Extract) of one
// file, from one reading of it.
base::Result<Parsed> ParseFile(const std::string& path);

struct Options {
  ParseFunc parse = ParseFile;
  // Threads that stat and parse the files of a scan, the scanning thread
  // included; 0 = max(logical processors, 2). `parse` runs on any of them.
  std::size_t workers = 0;
  int busy_timeout_ms = 5000;
  // False: scans queue nothing for the message index (a baseline for the
  // search benchmark).
  bool index_messages = true;
  // Reads the texts of a queued session on the indexer's thread.
  fulltext::ReadTextsFunc read_texts = fulltext::ReadTexts;
};

class Cache {
 public:
  // Creates the folder of `path`, opens the database (WAL, synchronous NORMAL,
  // busy time-out 5000 ms, foreign keys on), checks it and sets up the schema.
  //
  // A file that is not a database or fails the check is moved aside, with its
  // log files, to `path`.corrupt-<local time> and a fresh cache is made in its
  // place (MovedAside says where it went). A cache from a newer schema is
  // left as it is and Open fails with an error saying so.
  static base::Result<std::unique_ptr<Cache>> Open(const std::string& path, Options opts = {});

  // What Open moved aside: the new path of a corrupt file and why it was
  // moved; empty when nothing was.
  struct MovedFile {
    std::string path;
    std::string reason;
  };
  const MovedFile& MovedAside() const { return moved_aside_; }

  base::Status Close();

  // Same contract as scanner::ScanAll: summaries in listing order and the
  // number of folders and files that could not be read or parsed. Everything
  // a scan writes is one transaction, written by the calling thread (which
  // also parses files while the results of the others are not ready). A scan
  // into an empty cache leaves the log's checkpoint to the next commit that
  // writes, or to closing. Once `stop` is requested the scan begins no
  // further file, rolls its transaction back and returns what it has.
  scanner::ScanResult Scan(const std::string& dir, std::stop_token stop = {});

  // Tokens per model over all stored sessions, most first (ties by name).
  std::vector<model::NamedTokens> ModelTokens();
  // Uses per name of one facet kind, most first (ties by name); all names
  // when limit <= 0.
  // Both answer from the stored rows as they are now; an answer is kept and
  // reused until this or another connection changes the database.
  std::vector<model::NamedCount> TopFacet(std::string_view kind, int limit);

  // The turns whose messages hold every term of q.text (fulltext::Search),
  // from what is indexed so far. Unavailable once closed.
  base::Result<std::vector<model::ContentHit>> SearchContent(const fulltext::Query& q);
  // Whether sessions wait to be indexed: a search may then miss them.
  // Unavailable once closed.
  base::Result<bool> Indexing();

  // Starts the indexer's thread, which indexes what the scans queued (the
  // program calls it after its first scan, so that the list is served
  // first). Closing the cache stops and joins it.
  void StartIndexer();
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

 private:
  // The inner operations of scancache/internal.h.
  friend base::Status RunIndexer(Cache& c);
  friend std::string GetMeta(Cache& c, std::string_view key);
  friend base::Status SetMeta(Cache& c, std::string_view key, std::string_view value);
  friend sql::Database& Db(Cache& c);

  Cache(std::unique_ptr<sql::Database> db, std::unique_ptr<sql::Database> search_db, Options opts);
  static base::Result<std::unique_ptr<Cache>> openChecked(const std::string& path,
                                                          const Options& opts);
  base::Status openIndexer(const std::string& path);
  base::Status migrate();
  // The value of a key of the meta table ("" when absent), and setting one.
  std::string getMeta(std::string_view key);
  base::Status setMeta(std::string_view key, std::string_view value);
  base::Status quickCheck();
  using Sums = std::vector<std::pair<std::string, std::int64_t>>;
  // Names and summed counts of one facet kind (limit <= 0: all), kept in
  // answers_ while the database stays as it was.
  Sums groupedSums(std::string_view kind, int limit) LL_REQUIRES(mu_);

  // The state of the database the kept answers were read from: PRAGMA
  // data_version (commits by other connections) and this connection's total
  // row changes.
  struct AnswersKey {
    std::int64_t data_version = -1;
    std::int64_t changes = -1;
    bool operator==(const AnswersKey&) const = default;
  };
  AnswersKey answers_key_ LL_GUARDED_BY(mu_);
  std::map<std::pair<std::string, int>, Sums, std::less<>> answers_ LL_GUARDED_BY(mu_);

  std::mutex mu_;
  // Never null; holds the closed handle after Close.
  const std::unique_ptr<sql::Database> db_ LL_GUARDED_BY(mu_);
  bool closed_ LL_GUARDED_BY(mu_) = false;

  // The connection of SearchContent; taken after mu_ when both are held.
  std::mutex search_mu_;
  const std::unique_ptr<sql::Database> search_db_ LL_GUARDED_BY(search_mu_);
  bool search_closed_ LL_GUARDED_BY(search_mu_) = false;
  // Constant after construction.
  const Options opts_;
  MovedFile moved_aside_;
  // Set once by Open, before the cache is shared; synchronises itself.
  std::unique_ptr<fulltext::Indexer> indexer_;
};

}  // namespace scancache
