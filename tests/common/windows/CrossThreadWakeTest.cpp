#include "CrossThreadWake.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

using namespace vireloc::common;

namespace {

// Whether the wake's handle is signalled within TimeoutMs, as the waiter's
// WaitForMultipleObjects would see it.
bool Readable(const TCrossThreadWake& Wake, DWORD TimeoutMs)
{
  return WaitForSingleObject(reinterpret_cast<HANDLE>(Wake.Handle()), TimeoutMs) == WAIT_OBJECT_0;
}

} // namespace

TEST(CrossThreadWake, SignalsAreKeptUntilClearedAndClearedTogether)
{
  TCrossThreadWake Wake;
  ASSERT_TRUE(Wake.Valid());
  EXPECT_FALSE(Readable(Wake, 0));
  Wake.Signal();
  Wake.Signal();
  EXPECT_TRUE(Readable(Wake, 0)); // given before the wait: not lost
  EXPECT_TRUE(Readable(Wake, 0)); // a wait does not consume it
  Wake.Clear();
  EXPECT_FALSE(Readable(Wake, 0)); // one Clear takes both
  Wake.Clear(); // nothing to take: does not block
  EXPECT_FALSE(Readable(Wake, 0));
}

TEST(CrossThreadWake, WakesAWaiterInAnotherThread)
{
  TCrossThreadWake Wake;
  ASSERT_TRUE(Wake.Valid());
  std::thread Signaller([&] { Wake.Signal(); });
  EXPECT_TRUE(Readable(Wake, 10'000));
  Signaller.join();
}
