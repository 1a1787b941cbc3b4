// Runs fn(i) for i in [0, n) on `workers` threads (the calling thread waits).
// Indexes are handed out one at a time, so long and short items balance over
// the threads. No thread outlives the call.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace base {

// max(logical processors, 2), the pool size used for whole-folder passes.
inline std::size_t DefaultWorkers() {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 2);
}

template <class Fn>
void ParallelFor(std::size_t n, std::size_t workers, Fn&& fn) {
  workers = std::max<std::size_t>(1, std::min(workers, n));
  if (workers <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < n; i = next++) fn(i);
  };
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(run);
  run();
}

}  // namespace base
