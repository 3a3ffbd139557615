#include "CrossThreadWake.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <thread>

using namespace vireloc::common;

namespace {

// Whether the wake's handle polls readable within TimeoutMs.
bool Readable(const TCrossThreadWake& Wake, int TimeoutMs)
{
  pollfd Fd{static_cast<int>(Wake.Handle()), POLLIN, 0};
  return poll(&Fd, 1, TimeoutMs) == 1 && (Fd.revents & POLLIN) != 0;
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
  Wake.Clear();
  EXPECT_FALSE(Readable(Wake, 0)); // one Clear takes both
  Wake.Clear(); // nothing to take: does not block
  EXPECT_FALSE(Readable(Wake, 0));
}

TEST(CrossThreadWake, WakesAPollerInAnotherThread)
{
  TCrossThreadWake Wake;
  ASSERT_TRUE(Wake.Valid());
  std::thread Signaller([&] { Wake.Signal(); });
  EXPECT_TRUE(Readable(Wake, 10'000));
  Signaller.join();
}
