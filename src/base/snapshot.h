// A shared pointer to an immutable snapshot that writers replace whole and
// readers copy. Readers hold the lock only for the pointer copy, never while a
// new snapshot is built. (g++ 12's std::atomic<std::shared_ptr> would do the
// same, but its load releases its internal lock with relaxed ordering, which
// ThreadSanitizer rightly reports as a race.)
#pragma once

#include <memory>
#include <mutex>

#include "base/thread_annotations.h"

namespace base {

template <class T>
class SnapshotPtr {
 public:
  std::shared_ptr<const T> load() const {
    std::lock_guard lock(mu_);
    return ptr_;
  }
  void store(std::shared_ptr<const T> p) {
    {
      std::lock_guard lock(mu_);
      ptr_.swap(p);
    }
    // The old snapshot, if this held its last reference, is freed unlocked.
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> ptr_ LL_GUARDED_BY(mu_);
};

}  // namespace base
