/*
 * Tests for a one-shot trigger. Of many concurrent `Fire` calls, exactly one wins, and `Wait` or
 * `WaitFor` returns once it has fired. Calling the object itself also fires it.
 */
#include "base/shutdown_trigger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ShutdownTriggerTest, OnlyTheFirstOfManyConcurrentCallsReleases) {
  base::ShutdownTrigger t;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (t.Fire(i)) winners++;
    });
  }
  t.Wait();
  for (auto& th : threads) th.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_TRUE(t.Fired());
  EXPECT_FALSE(t.Fire(99));
  // A later `Fire` neither succeeds nor overwrites the reason kept from the winning call.
  EXPECT_NE(t.Reason(), 99);
}

TEST(ShutdownTriggerTest, WaitForTimesOutWhenNotFired) {
  base::ShutdownTrigger t;
  EXPECT_FALSE(t.WaitFor(std::chrono::milliseconds(5)));
  t();
  EXPECT_TRUE(t.WaitFor(std::chrono::milliseconds(5)));
}

}  // namespace
