/*
 * Drains the fulltext_pending queue in batches, on a background thread or in a RunPending caller.
 * Each queued transcript is read outside any transaction, and its texts are then written in short
 * immediate transactions. Wake sets a flag under wake_mu_ and signals the thread, which clears the
 * flag and runs batches under run_mu_ until the queue is empty or a batch fails. Stop ends and
 * joins the thread, then marks the Indexer stopped and lets go of the connection under run_mu_, so
 * that no batch runs afterwards.
 */
#include "scancache/indexer.h"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "scancache/fulltext.h"
#include "scancache/tokenizer.h"
#include "scancache/turn_texts.h"

namespace scancache::fulltext {

namespace {

// How long the thread waits before it tries again after a failed batch (a
// database locked beyond the busy time-out, a full disk).
constexpr auto kRetryAfter = std::chrono::seconds(2);

struct Queued {
  std::string id, path;
  std::int64_t gen = 0;
  // Holds read_'s result, texts or an error; it is emptied after writing.
  base::Result<std::vector<TurnText>> texts = std::vector<TurnText>{};
};

}  // namespace

base::Result<std::unique_ptr<Indexer>> Indexer::Open(const std::string& path, int busy_timeout_ms,
                                                     ReadTextsFunc read) {
  auto db = sql::Database::Open(path);
  if (!db) return db.error();
  // A locked database makes statements wait up to busy_timeout_ms before failing.
  for (const std::string& pragma : {fmt::format("PRAGMA busy_timeout={}", busy_timeout_ms),
                                    std::string("PRAGMA synchronous=NORMAL")}) {
    if (auto st = db->Exec(pragma); !st) return st.error();
  }
  if (auto st = RegisterTokenizer(*db); !st) return st.error();
  // A null function falls back to ReadTexts.
  if (!read) read = ReadTexts;
  return std::unique_ptr<Indexer>(new Indexer(std::move(*db), std::move(read)));
}

Indexer::~Indexer() { Stop(); }

void Indexer::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(run_mu_);
    if (stopped_) return;
  }
  {
    std::lock_guard lock(wake_mu_);
    wake_ = true;  // whatever an earlier run or the first scan left queued
  }
  // The jthread hands run its stop token, which Stop's request_stop triggers.
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void Indexer::Wake() {
  {
    std::lock_guard lock(wake_mu_);
    wake_ = true;
  }
  wake_cv_.notify_one();
}

void Indexer::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();  // wakes the condition variable's wait
    thread_.join();
  }
  std::lock_guard lock(run_mu_);
  stopped_ = true;
  // The connection is moved into a local that is destroyed at the end of this scope, while run_mu_
  // is still held.
  sql::Database closing = std::move(db_);
}

base::Status Indexer::RunPending() {
  std::lock_guard lock(run_mu_);
  if (stopped_) return base::Error::Unavailable("the message indexer is stopped");
  for (bool done = false; !done;) {
    if (auto st = runBatch(&done); !st) return st;
  }
  return {};
}

void Indexer::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(wake_mu_);
      // The wait returns false when a stop is requested before wake_ is set; the thread then ends.
      if (!wake_cv_.wait(lock, stop, [this] { return wake_; })) return;
      wake_ = false;
    }
    bool done = false;
    while (!done && !stop.stop_requested()) {
      // run_mu_ is taken per batch, so RunPending and Stop can get in between batches.
      std::lock_guard lock(run_mu_);
      if (stopped_) return;
      if (auto st = runBatch(&done); !st) {
        base::Logf("消息索引暂停: {}", st.error().message());
        std::unique_lock wake(wake_mu_);
        // Woken early by a scan or not, the queue is looked at again.
        (void)wake_cv_.wait_for(wake, stop, kRetryAfter, [this] { return wake_; });
        // Setting wake_ makes the outer loop look at the queue again at once; taking wake_mu_
        // while run_mu_ is held follows the lock order.
        wake_ = true;
        break;
      }
    }
  }
}

base::Status Indexer::runBatch(bool* done) {
  *done = false;
  std::vector<Queued> queued;
  {
    // Oldest first, by rowid.
    auto list = db_.Prepare("SELECT session_id, path, gen FROM fulltext_pending ORDER BY rowid LIMIT ?");
    if (!list) return list.error();
    list->Bind(1, static_cast<std::int64_t>(kQueueBatch));
    for (;;) {
      auto row = list->Step();
      if (!row) return row.error();
      if (!*row) break;
      queued.push_back(Queued{list->Text(0), list->Text(1), list->Int(2)});
    }
  }
  if (queued.empty()) {
    *done = true;
    return {};
  }

  auto writer = Writer::Prepare(db_);
  if (!writer) return writer.error();
  auto gen_of = db_.Prepare("SELECT gen FROM fulltext_pending WHERE session_id=?");
  if (!gen_of) return gen_of.error();
  // Deletes only when gen is unchanged; a session queued again keeps its row and is read again in
  // a later batch.
  auto finish = db_.Prepare("DELETE FROM fulltext_pending WHERE session_id=? AND gen=?");
  if (!finish) return finish.error();

  // Writes the texts read so far, [from, to), in one transaction.
  auto write = [&](std::size_t from, std::size_t to) -> base::Status {
    auto tx = sql::Transaction::Begin(db_, sql::Transaction::Lock::kImmediate);
    if (!tx) return tx.error();
    for (std::size_t i = from; i < to; ++i) {
      Queued& q = queued[i];
      gen_of->Reset();
      gen_of->Bind(1, q.id);
      auto row = gen_of->Step();
      if (!row) return row.error();
      // No row means Forget removed the session after it was listed.
      const bool still_queued = *row;
      gen_of->Reset();
      if (!still_queued) continue;  // dropped by a scan meanwhile
      // A transcript that cannot be read keeps the texts it had, as its
      // summary keeps its stored row.
      if (q.texts) {
        if (auto st = writer->Replace(q.id, *q.texts); !st) return st;
      }
      finish->Reset();
      finish->Bind(1, q.id).Bind(2, q.gen);
      if (auto st = finish->Run(); !st) return st;
      q.texts = std::vector<TurnText>{};
    }
    return tx->Commit();
  };

  std::size_t from = 0, bytes = 0;
  for (std::size_t i = 0; i < queued.size(); ++i) {
    // Each transcript is read outside a transaction, so the write lock is not held while reading.
    queued[i].texts = read_(queued[i].path);
    if (queued[i].texts) {
      for (const TurnText& t : *queued[i].texts) bytes += t.text.size();
    }
    // A group is written once it reaches 1 MiB of text or at the last session; 64 sessions of 100
    // KiB are written in groups of 11. If a group fails, the groups already committed stay
    // written, and the rest stay queued.
    if (bytes >= kTransactionTextBytes || i + 1 == queued.size()) {
      if (auto st = write(from, i + 1); !st) return st;
      from = i + 1;
      bytes = 0;
    }
  }
  return {};
}

}  // namespace scancache::fulltext
