#include "SendWindow.h"

#include <gtest/gtest.h>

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

} // namespace
