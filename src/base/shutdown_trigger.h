// A one-shot stop signal: the first Fire() releases every waiter and records
// why; later calls (from any thread, concurrently) do nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/thread_annotations.h"

namespace base {

class ShutdownTrigger {
 public:
  // Returns true for the one call that released the trigger.
  bool Fire(int reason = 0) {
    std::lock_guard lock(mu_);
    if (fired_) return false;
    fired_ = true;
    reason_ = reason;
    cv_.notify_all();
    return true;
  }
  void operator()() { Fire(); }

  // The reason given by the call that released the trigger.
  int Reason() const {
    std::lock_guard lock(mu_);
    return reason_;
  }

  bool Fired() const {
    std::lock_guard lock(mu_);
    return fired_;
  }
  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return fired_; });
  }
  // Returns true when released within the time.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return fired_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool fired_ LL_GUARDED_BY(mu_) = false;
  int reason_ LL_GUARDED_BY(mu_) = 0;
};

}  // namespace base
