#include "CatchUpPacer.h"

#include <gtest/gtest.h>

using vireloc::helper::TCatchUpPacer;
using namespace std::chrono_literals;

namespace {

// Sends as many as the pacer allows at Now; returns how many went.
int SendAllowed(TCatchUpPacer& P, TCatchUpPacer::TClock::time_point Now)
{
  int N = 0;
  while (P.NextStart() <= Now && N < 100) {
    P.Sent(Now);
    ++N;
  }
  return N;
}

TEST(CatchUpPacerTest, OneSendPerIntervalAndALateWakeUpCatchesUpByTheBurstAtMost)
{
  TCatchUpPacer P(1ms, 3);
  const TCatchUpPacer::TClock::time_point T{100s};
  EXPECT_EQ(SendAllowed(P, T), 3); // an idle pacer lets a burst go
  EXPECT_EQ(P.NextStart(), T + 1ms);
  EXPECT_EQ(SendAllowed(P, T + 1ms), 1); // then one per interval
  EXPECT_EQ(SendAllowed(P, T + 1500us), 0);
  EXPECT_EQ(SendAllowed(P, T + 4ms), 3); // woke 2 ms late: the turns missed go now
  EXPECT_EQ(SendAllowed(P, T + 40ms), 3); // a long pause earns no more than the burst
  EXPECT_EQ(SendAllowed(P, T + 40ms), 0);
}

} // namespace
