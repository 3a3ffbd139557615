#include "SendWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using vireloc::helper::TSendWindow;
using namespace std::chrono_literals;

namespace {

TEST(SendWindowTest, TheNextSendStartsAWindowAfterTheEndOfTheSendCountPlacesBefore)
{
  TSendWindow W(3, 1s);
  const TSendWindow::TClock::time_point T0{100s};
  EXPECT_EQ(W.NextStart(), TSendWindow::TClock::time_point{}); // fewer than three made: no wait
  W.Sent(T0);
  W.Sent(T0 + 10ms);
  EXPECT_EQ(W.NextStart(), TSendWindow::TClock::time_point{});
  W.Sent(T0 + 20ms);
  EXPECT_EQ(W.NextStart(), T0 + 1s);
  W.Sent(T0 + 1s + 5ms); // a late end pushes the window it opens
  EXPECT_EQ(W.NextStart(), T0 + 1s + 10ms);
  W.Sent(T0 + 1s + 10ms);
  W.Sent(T0 + 1s + 20ms);
  EXPECT_EQ(W.NextStart(), T0 + 2s + 5ms);
}

// A new holder of the send claim starts from the fullest record a previous
// holder may have left: sending as fast as the window lets it, it adds to it
// no more than the second allows, and no burst.
TEST(SendWindowTest, AWindowAssumedFullLetsTheSecondHoldNoMoreThanItsCount)
{
  TSendWindow W(1000, 1s);
  const TSendWindow::TClock::time_point Taken{100s};
  W.AssumeFullUntil(Taken, 1ms, 20);
  std::vector<TSendWindow::TClock::time_point> Sends;
  for (auto At = Taken; At < Taken + 3s;) {
    At = std::max(At, W.NextStart());
    Sends.push_back(At);
    W.Sent(At);
  }
  EXPECT_EQ(Sends.front(), Taken + 20ms);
  EXPECT_EQ(Sends[1], Taken + 21ms); // one at a time, no burst
  // The assumed sends (980 up to Taken, 20 at it) and the real ones: never more than 1000 in any second.
  std::vector<TSendWindow::TClock::time_point> All(Sends);
  for (int I = 1; I <= 980; ++I)
    All.push_back(Taken - std::chrono::milliseconds(I));
  All.insert(All.end(), 20, Taken);
  std::sort(All.begin(), All.end());
  std::size_t Most = 0;
  for (std::size_t First = 0, Last = 0; Last < All.size(); ++Last) {
    while (All[Last] - All[First] >= 1s)
      ++First;
    Most = std::max(Most, Last - First + 1);
  }
  EXPECT_EQ(Most, 1000u);
}

} // namespace
