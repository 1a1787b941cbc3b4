// The message indexer: builds the texts of the sessions a scan queued
// (fulltext_pending, see fulltext.h) and writes them into the index, on a
// connection of its own and apart from the scan, so that a scan costs what
// it cost before the index and the list is served as soon as it is done.
//
// For each queued session it reads the transcript (outside any
// transaction), then, in a short write transaction shared with a few other
// sessions, replaces its texts and takes it off the queue unless a scan has
// queued it again meanwhile (a newer generation: it is read once more). A
// session a scan dropped meanwhile is left alone. What is still queued when
// the program ends is indexed after the next start.
//
// Thread contract: the indexing runs either on the background thread (Start)
// or on a caller of RunPending, never both at once: each batch runs under
// run_mu_, which guards the connection. Wake and Stop may be called from any
// thread and take only wake_mu_. Lock order: run_mu_, then wake_mu_.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "scancache/sqlite.h"
#include "scancache/turn_texts.h"

namespace scancache::fulltext {

// Sessions read per look at the queue, and the text bytes after which their
// rows are written (one transaction): the write lock is held for the insert
// of about this much text, a few tens of milliseconds.
inline constexpr std::size_t kQueueBatch = 64;
inline constexpr std::size_t kTransactionTextBytes = std::size_t{1} << 20;

// Reads the texts of one transcript (ReadTexts); runs on the indexing thread.

class Indexer {
 public:
  // A connection to the cache database at `path`, whose tables exist.
  static base::Result<std::unique_ptr<Indexer>> Open(const std::string& path, int busy_timeout_ms,
                                                     ReadTextsFunc read = ReadTexts);
  // Stops and joins the thread.
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // Starts the background thread (once; later calls do nothing). It indexes
  // what is queued at once, then whenever woken.
  void Start();
  // Tells the thread that a scan queued sessions. Never blocks on indexing.
  void Wake();
  // Ends the thread after its current transaction and joins it; afterwards
  // RunPending answers Unavailable.
  void Stop();

  // Indexes every queued session on the calling thread, waiting for a batch
  // the thread may be running (tests and benchmarks).
  base::Status RunPending();

 private:
  Indexer(sql::Database db, ReadTextsFunc read) : read_(std::move(read)), db_(std::move(db)) {}
  // One look at the queue: up to kQueueBatch sessions read and written.
  // Sets *done when the queue is empty.
  base::Status runBatch(bool* done) LL_REQUIRES(run_mu_);
  // The background thread's loop.
  void run(std::stop_token stop);

  // Constant after construction.
  const ReadTextsFunc read_;

  std::mutex run_mu_;
  sql::Database db_ LL_GUARDED_BY(run_mu_);
  bool stopped_ LL_GUARDED_BY(run_mu_) = false;

  std::mutex wake_mu_;
  std::condition_variable_any wake_cv_;
  bool wake_ LL_GUARDED_BY(wake_mu_) = false;

  // Started and joined by the owner's thread (Start, Stop).
  std::jthread thread_;
};

}  // namespace scancache::fulltext
