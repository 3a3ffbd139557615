#include "CrossThreadWake.h"
#include "WakeWait.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vireloc::common;

TEST(CrossThreadWake, SignalsAreKeptUntilClearedAndClearedTogether)
{
  TCrossThreadWake Wake;
  ASSERT_TRUE(Wake.Valid());
  EXPECT_FALSE(WakeReady(Wake, 0));
  Wake.Signal();
  Wake.Signal();
  EXPECT_TRUE(WakeReady(Wake, 0)); // given before the wait: not lost
  EXPECT_TRUE(WakeReady(Wake, 0)); // a wait does not consume it
  Wake.Clear();
  EXPECT_FALSE(WakeReady(Wake, 0)); // one Clear takes both
  Wake.Clear(); // nothing to take: does not block
  EXPECT_FALSE(WakeReady(Wake, 0));
}

TEST(CrossThreadWake, WakesAWaiterInAnotherThread)
{
  TCrossThreadWake Wake;
  ASSERT_TRUE(Wake.Valid());
  std::thread Signaller([&] { Wake.Signal(); });
  EXPECT_TRUE(WakeReady(Wake, 10'000));
  Signaller.join();
}
