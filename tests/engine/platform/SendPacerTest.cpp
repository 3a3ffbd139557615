#include "platform/arp/SendPacer.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using vireloc::platform::TSendPacer;
using namespace std::chrono_literals;

namespace {

const TSendPacer::TClock::time_point T0{};

TEST(SendPacerTest, SlotsAreAtLeastOneIntervalApart)
{
  TSendPacer P(1ms);
  EXPECT_EQ(P.Reserve(T0), T0); // first send at once
  EXPECT_EQ(P.Reserve(T0), T0 + 1ms); // a burst queues up
  EXPECT_EQ(P.Reserve(T0), T0 + 2ms);
  EXPECT_EQ(P.Reserve(T0 + 10ms), T0 + 10ms); // after a pause, at once again
  EXPECT_EQ(P.NextSlot(T0 + 10ms), T0 + 11ms);
  P.Sent(T0 + 20ms);
  EXPECT_EQ(P.NextSlot(T0 + 20ms), T0 + 20500us); // booked half an interval back
  EXPECT_EQ(P.NextSlot(T0 + 30ms), T0 + 30ms);
}

TEST(SendPacerTest, LateSendsKeepTheRateButNeverCrowdAWindow)
{
  // One sender that always wakes 300 us after its slot: the rate stays one a
  // millisecond, and no window of 10 ms holds more than 11 sends.
  TSendPacer P(1ms);
  std::vector<TSendPacer::TClock::time_point> Sends;
  auto Now = T0;
  for (int I = 0; I < 100; ++I) {
    Now = P.NextSlot(Now) + (I == 0 ? 0us : 300us);
    P.Sent(Now);
    Sends.push_back(Now);
  }
  EXPECT_LE(Sends.back() - Sends.front(), 100ms);
  for (std::size_t I = 0; I + 11 < Sends.size(); ++I)
    EXPECT_GE(Sends[I + 11] - Sends[I], 10ms);
}

TEST(SendPacerTest, ManyThreadsNeverShareOrCrowdASlot)
{
  TSendPacer P(1ms);
  constexpr int Threads = 8, PerThread = 250;
  std::vector<std::vector<TSendPacer::TClock::time_point>> Got(Threads);
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([&, T] {
      for (int I = 0; I < PerThread; ++I)
        Got[static_cast<std::size_t>(T)].push_back(P.Reserve(T0));
    });
  for (auto& W : Workers)
    W.join();
  std::set<TSendPacer::TClock::time_point> All;
  for (const auto& G : Got)
    All.insert(G.begin(), G.end());
  ASSERT_EQ(All.size(), std::size_t{Threads * PerThread});
  // 2000 sends asked at once take 2 s of slots: at most 1000 in any second.
  EXPECT_EQ(*All.rbegin() - *All.begin(), 1999ms);
  for (auto It = std::next(All.begin()); It != All.end(); ++It)
    EXPECT_GE(*It - *std::prev(It), 1ms);
}

} // namespace
