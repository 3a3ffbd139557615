/*
 * Checks that a worker pool runs a burst of blocking jobs together, drops to zero workers once
 * idle, and still takes a new job after that. The jobs wait on a shared flag, so all 40 must be
 * running before one can finish.
 */
#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

// Waits up to 10 s for Done (a wait for the pool's own doing, not a timing).
template <class F>
bool Eventually(F Done)
{
  const auto Until = std::chrono::steady_clock::now() + 10s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Until)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(WorkerPoolTest, ABurstRunsAtOnceAndItsIdleWorkersEndThenNewJobsStillRun)
{
  // The limit of 64 exceeds the 40 jobs; below 40, the wait for all of them to be running would
  // time out.
  TWorkerPool Pool(64, 20ms);
  std::mutex Lock;
  std::condition_variable Changed;
  int Running = 0;
  bool Open = false;
  for (int I = 0; I < 40; ++I)
    ASSERT_TRUE(Pool.Post([&](bool) {
      std::unique_lock Guard(Lock);
      ++Running;
      Changed.notify_all();
      Changed.wait(Guard, [&] { return Open; });
      --Running;
    }));
  {
    std::unique_lock Guard(Lock);
    ASSERT_TRUE(Changed.wait_for(Guard, 10s, [&] { return Running == 40; })); // no rounds
    Open = true;
    Changed.notify_all();
  }
  EXPECT_TRUE(Eventually([&] { return Pool.Workers() == 0; })); // none left behind
  std::atomic<bool> Ran{false};
  ASSERT_TRUE(Pool.Post([&](bool Cancelled) { Ran = !Cancelled; }));
  EXPECT_TRUE(Eventually([&] { return Ran.load(); }));
  // The last worker may still be idling through its 20 ms or be gone already, so both 1 and 0
  // pass.
  EXPECT_LE(Pool.Workers(), 1u);
}

} // namespace
