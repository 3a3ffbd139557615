// The request engine's schedule on a simulated link: every target's requests,
// its silence, the pace, answers that come late, and the one more request.
// Time is the link's own, so a /20 runs in milliseconds.
#include "platform/arp/ArpRequestEngine.h"

#include "platform/FakeArpLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

using namespace vireloc;
using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

constexpr TIPv4 Net = 0x0A4D0000; // 10.77.0.0
constexpr TIPv4 Own = Net + 4094;
const TMacBytes OwnMac{0x02, 0x56, 0x4C, 0x00, 0x00, 0x01};

TMacBytes MacOf(TIPv4 A)
{
  return {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(A >> 8), static_cast<std::uint8_t>(A)};
}
TArpTarget At(TIPv4 A) { return {7, A, Own, OwnMac}; }

// An engine over a simulated link, with every answer it reports recorded.
struct TBench {
  TFakeArpLink Link;
  std::unique_ptr<TArpRequestEngine> Engine;
  std::mutex Lock;
  std::map<TIPv4, std::vector<TMacBytes>> Reported;

  explicit TBench(TArpTiming Timing = {})
  {
    Engine = std::make_unique<TArpRequestEngine>(Link.MakeTransport(), Timing, Link.MakeWait());
    Engine->SetAnswerSink([this](TIPv4 A, const TMacBytes& Mac) {
      std::lock_guard Guard(Lock);
      Reported[A].push_back(Mac);
    });
  }
  // Starts every address of [First, First + Count) at once, lets the link run until all is over.
  std::vector<std::unique_ptr<TArpHold>> Scan(TIPv4 First, std::uint32_t Count)
  {
    std::vector<std::unique_ptr<TArpHold>> Holds;
    for (TIPv4 A = First; A < First + Count; ++A)
      Holds.push_back(Engine->StartAhead(At(A)));
    Link.Run();
    EXPECT_TRUE(Link.WaitIdle());
    return Holds;
  }
  bool Found(const std::vector<std::unique_ptr<TArpHold>>& Holds, TIPv4 First, TIPv4 A)
  {
    return Holds.at(A - First) && Holds[A - First]->Done() && Holds[A - First]->Answered();
  }
  std::vector<TMacBytes> ReportedFor(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    return Reported[A];
  }
};

// The most sends of the log in any window of Width.
std::size_t MostIn(const std::vector<TFakeArpLink::TSend>& Log, std::chrono::microseconds Width)
{
  std::size_t Most = 0;
  for (std::size_t Begin = 0, End = 0; End < Log.size(); ++End) {
    while (Log[End].At - Log[Begin].At >= Width)
      ++Begin;
    Most = std::max(Most, End - Begin + 1);
  }
  return Most;
}

TEST(ArpRequestEngineTest, EachHostIsAskedUntilItAnswersAndSilentOnlyAfterItsLastWait)
{
  // 3 requests 250 ms apart, silent 500 ms after the last; the hosts below
  // that answer only a retry would make the link lossy, which has a test of its own.
  TArpTiming Timing;
  Timing.LossHosts = 1000;
  struct TCase {
    const char* What;
    TAnswerRule Rule; // null: no such host
    bool Found;
    std::size_t Sends;
  };
  const std::vector<TCase> Cases = {
      {"answers at once", AnswersAlways(), true, 1},
      {"ignores every other request", AnswersEveryOther(), true, 2},
      {"answers only its last request, just within its wait", AnswersOnly(3, Timing.Wait - 1ms), true, 3},
      {"answers only its first request, just within the silence", AnswersOnly(1, 999ms), true, 3},
      {"answers only its last request, just after its wait", AnswersOnly(3, Timing.Wait + 1ms), false, 3},
      {"never answers", nullptr, false, 3},
  };
  TBench B(Timing);
  for (TIPv4 I = 0; I < Cases.size(); ++I)
    if (Cases[I].Rule)
      B.Link.AddHost(Net + 1 + I, MacOf(Net + 1 + I), Cases[I].Rule);
  const auto Holds = B.Scan(Net + 1, static_cast<std::uint32_t>(Cases.size()));
  for (TIPv4 I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(Cases[I].What);
    const TIPv4 A = Net + 1 + I;
    EXPECT_EQ(B.Found(Holds, Net + 1, A), Cases[I].Found);
    const auto Sends = B.Link.SendsTo(A);
    ASSERT_EQ(Sends.size(), Cases[I].Sends);
    for (std::size_t S = 1; S < Sends.size(); ++S)
      EXPECT_GE(Sends[S] - Sends[S - 1], Timing.RetryInterval);
  }
  // An unloaded link: all of it over one target's lifetime after the first requests.
  EXPECT_LE(B.Link.Now() - B.Link.Start(), 1010ms);
}

TEST(ArpRequestEngineTest, OnALargeSubnetEveryTargetGetsItsAssuredRequestsWithinThePace)
{
  constexpr std::uint32_t Count = 4093; // a /20's hosts but the scanner
  // The hosts that answer only a retry make the link lossy: here only the
  // assured schedule is looked at.
  TArpTiming Timing;
  Timing.LossHosts = 1000;
  TBench B(Timing);
  const TIPv4 Alternating[] = {Net + 200, Net + 3900}; // early and late in the order of asking
  for (const TIPv4 A : Alternating)
    B.Link.AddHost(A, MacOf(A), AnswersEveryOther());
  const TIPv4 SlowSecond = Net + 2500; // answers only its second request, near the end of its wait
  B.Link.AddHost(SlowSecond, MacOf(SlowSecond), AnswersOnly(2, Timing.Wait - 1ms));
  B.Link.AddHost(Net + 17, MacOf(Net + 17), AnswersAlways());

  const auto Holds = B.Scan(Net + 1, Count);

  for (const TIPv4 A : {Alternating[0], Alternating[1], SlowSecond, Net + 17}) {
    EXPECT_TRUE(B.Found(Holds, Net + 1, A)) << A - Net;
  }
  std::map<TIPv4, int> Sends;
  for (const auto& S : B.Link.Sends())
    ++Sends[S.Target.Address];
  ASSERT_EQ(Sends.size(), Count);
  for (const auto& [A, N] : Sends) {
    if (A != Net + 17 && A != Alternating[0] && A != Alternating[1]) {
      ASSERT_GE(N, Timing.AssuredRequests) << A - Net;
    }
  }
  const auto Log = B.Link.Sends();
  EXPECT_LE(MostIn(Log, 1s), 1000u);
  // First requests in the order asked; each assured retry close behind its
  // due time, before first requests still waiting (a host that forgets its
  // pattern after a quiet while still meets it).
  std::map<TIPv4, std::vector<TFakeArpLink::TClock::time_point>> At;
  TIPv4 LastFirst = Net;
  for (const auto& S : Log) {
    auto& Times = At[S.Target.Address];
    if (Times.empty()) {
      ASSERT_GT(S.Target.Address, LastFirst);
      LastFirst = S.Target.Address;
    }
    Times.push_back(S.At);
  }
  for (const auto& [A, Times] : At) {
    if (Times.size() >= 2) {
      ASSERT_LE(Times[1] - Times[0], Timing.RetryInterval + 5 * Timing.PaceInterval) << A - Net;
    }
  }
  // About two requests per target at 1000 a second, and their last wait.
  const auto Took = B.Link.Now() - B.Link.Start();
  EXPECT_GE(Took, 2 * Count * Timing.PaceInterval);
  EXPECT_LE(Took, 2 * Count * Timing.PaceInterval + 1500ms);
}

TEST(ArpRequestEngineTest, ALateAnswerIsReportedAndOneMoreRequestWaitsLonger)
{
  const TArpTiming Timing;
  TBench B(Timing);
  const TIPv4 Slow = Net + 5, Slower = Net + 6, TooLate = Net + 7;
  B.Link.AddHost(Slow, MacOf(Slow), AnswersOnly(1, 1400ms)); // after its silence at 1 s
  B.Link.AddHost(Slower, MacOf(Slower), AnswersOnly(4, 2400ms));
  B.Link.AddHost(TooLate, MacOf(TooLate), AnswersOnly(1, 1000ms + Timing.LateWindow + 100ms));
  auto Holds = B.Scan(Net + 5, 3);
  for (const auto& H : Holds)
    EXPECT_FALSE(H->Answered()); // silent to their asker
  Holds.clear();
  EXPECT_EQ(B.ReportedFor(Slow), std::vector{MacOf(Slow)}); // but not thrown away
  EXPECT_TRUE(B.ReportedFor(TooLate).empty());

  // One more request for the one that stayed silent: it answers after 2.4 s, within the longer wait.
  B.Link.Hold();
  const auto Start = B.Link.Now();
  auto Again = B.Engine->StartOnceMore(At(Slower), 3000ms);
  ASSERT_TRUE(Again);
  B.Link.Run();
  TMacBytes Mac{};
  EXPECT_TRUE(B.Engine->Ask(At(Slower), Mac));
  EXPECT_EQ(Mac, MacOf(Slower));
  EXPECT_EQ(B.Link.SendsTo(Slower).size(), 4u);
  EXPECT_GE(B.Link.Now() - Start, 2400ms);
  Again.reset();
  // And one that never answers is silent after that wait, from its one request.
  B.Link.Hold();
  const auto Silent = B.Engine->StartOnceMore(At(Net + 9), 3000ms);
  B.Link.Run();
  ASSERT_TRUE(B.Link.WaitIdle());
  EXPECT_TRUE(Silent->Done());
  EXPECT_FALSE(Silent->Answered());
  EXPECT_EQ(B.Link.SendsTo(Net + 9).size(), 1u);
}

TEST(ArpRequestEngineTest, MoreRequestsGoOnlyWhereAHostAnsweredOnlyARetry)
{
  const TArpTiming Timing;
  const auto Sends = [](TBench& B, TIPv4 First, std::uint32_t Count) {
    std::map<TIPv4, std::size_t> N;
    for (TIPv4 A = First; A < First + Count; ++A)
      N[A] = B.Link.SendsTo(A).size();
    return N;
  };
  // Clean: every host answers its first request, the silent ones get the
  // usual requests and no more.
  {
    TBench B(Timing);
    for (TIPv4 A = Net + 1; A < Net + 254; A += 7)
      B.Link.AddHost(A, MacOf(A), AnswersAlways());
    B.Scan(Net + 1, 253);
    for (const auto& [A, N] : Sends(B, Net + 1, 253))
      ASSERT_EQ(N, (A - Net - 1) % 7 == 0 ? 1u : std::size_t(Timing.RequestsPerTarget)) << A - Net;
    EXPECT_LE(B.Link.Now() - B.Link.Start(), 1300ms);
  }
  // Two of twenty hosts answer only a retry (a slow host, a flaky one): the
  // link is not lossy, a target silent to three requests gets no fourth.
  {
    TBench B(Timing);
    for (TIPv4 A = Net + 1; A < Net + 21; ++A)
      B.Link.AddHost(A, MacOf(A), A < Net + 3 ? AnswersOnly(2, 5ms) : AnswersAlways());
    B.Link.AddHost(Net + 200, MacOf(Net + 200), AnswersOnly(4, 5ms));
    const auto Holds = B.Scan(Net + 1, 253);
    EXPECT_FALSE(B.Found(Holds, Net + 1, Net + 200));
    EXPECT_EQ(B.Link.SendsTo(Net + 100).size(), std::size_t(Timing.RequestsPerTarget));
  }
  // Lossy: three hosts' first answers are lost (they answer only their second
  // request). Targets asked before and after them get up to LossyRequests, so
  // a host heard only on its fifth request is found; the pace still holds.
  {
    TBench B(Timing);
    const std::set<TIPv4> Lost = {Net + 100, Net + 101, Net + 102};
    const TIPv4 Fifth = Net + 3, Late = Net + 250;
    for (const TIPv4 A : Lost)
      B.Link.AddHost(A, MacOf(A), AnswersOnly(2, 5ms));
    B.Link.AddHost(Fifth, MacOf(Fifth), AnswersOnly(5, 5ms));
    B.Link.AddHost(Late, MacOf(Late), AnswersOnly(5, 5ms));
    const auto Holds = B.Scan(Net + 1, 253);
    for (const TIPv4 A : {Net + 100, Net + 101, Net + 102, Fifth, Late})
      EXPECT_TRUE(B.Found(Holds, Net + 1, A)) << A - Net;
    for (const auto& [A, N] : Sends(B, Net + 1, 253)) {
      if (!Lost.count(A) && A != Fifth && A != Late) {
        ASSERT_EQ(N, std::size_t(Timing.LossyRequests)) << A - Net;
      }
      const auto Times = B.Link.SendsTo(A);
      for (std::size_t S = 1; S < Times.size(); ++S)
        ASSERT_GE(Times[S] - Times[S - 1], Timing.RetryInterval) << A - Net;
    }
    EXPECT_LE(MostIn(B.Link.Sends(), 1s), 1000u);
  }
  // A lossy /20: every target gets LossyAssured requests however long the
  // queue, as arp-scan --retry 3 sends, within the pace.
  {
    constexpr std::uint32_t Count = 4093;
    TBench B(Timing);
    for (const TIPv4 A : {Net + 1, Net + 2, Net + 3})
      B.Link.AddHost(A, MacOf(A), AnswersOnly(2, 5ms));
    const TIPv4 Third = Net + 4000;
    B.Link.AddHost(Third, MacOf(Third), AnswersOnly(3, 5ms));
    const auto Holds = B.Scan(Net + 1, Count);
    EXPECT_TRUE(B.Found(Holds, Net + 1, Third));
    for (const auto& [A, N] : Sends(B, Net + 1, Count)) {
      if (A > Net + 3 && A != Third) {
        ASSERT_GE(N, std::size_t(Timing.LossyAssured)) << A - Net;
      }
    }
    EXPECT_LE(MostIn(B.Link.Sends(), 1s), 1000u);
    EXPECT_LE(B.Link.Now() - B.Link.Start(), 3 * Count * Timing.PaceInterval + 1500ms);
  }
}

TEST(ArpRequestEngineTest, UnderLossEveryHostThatAnswersAnyRequestIsFound)
{
  // Loss each way as a fixed pattern per host: which of its three requests got through.
  TBench B;
  const std::vector<int> Through = {1, 2, 3, 2, 3, 3, 1};
  for (TIPv4 I = 0; I < Through.size(); ++I)
    B.Link.AddHost(Net + 1 + I * 30, MacOf(Net + 1 + I * 30), AnswersOnly(Through[I], 20ms));
  const auto Holds = B.Scan(Net + 1, 253);
  for (TIPv4 I = 0; I < Through.size(); ++I)
    EXPECT_TRUE(B.Found(Holds, Net + 1, Net + 1 + I * 30)) << I;
}

} // namespace
