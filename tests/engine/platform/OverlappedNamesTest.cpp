#include "platform/OverlappedNames.h"

#include "FakeNameQueryTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <vector>

using namespace vireloc;

using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

// A resolver whose lookups block until the test opens the gate; counts lookups.
class TGatedNames final : public TNameService {
public:
  std::string NameOf(TIPv4 Address) override
  {
    std::unique_lock Guard(Lock);
    ++Lookups[Address];
    ++Running;
    Changed.notify_all();
    Changed.wait(Guard, [this] { return Open; });
    --Running;
    return Address % 2 == 0 ? "host" + std::to_string(Address) : "";
  }
  void OpenGate()
  {
    std::lock_guard Guard(Lock);
    Open = true;
    Changed.notify_all();
  }
  bool WaitRunning(int N)
  {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, 10s, [&] { return Running == N; });
  }
  // Opens the gate when a test ends, even a failed one, so no worker stays blocked.
  struct TOpenAtEnd {
    TGatedNames& Gate;
    ~TOpenAtEnd() { Gate.OpenGate(); }
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<TIPv4, int> Lookups;
  int Running = 0;
  bool Open = false;
};

TEST(OverlappedNamesTest, PrefetchedLookupsRunTogetherAndAreUsedOnce)
{
  auto Inner = std::make_shared<TGatedNames>();
  TOverlappedNames Names(Inner, 4);
  TGatedNames::TOpenAtEnd Ending{*Inner};
  for (TIPv4 A = 10; A < 16; ++A)
    Names.Prefetch(A);
  Names.Prefetch(10); // already under way: not looked up twice
  // Four run at once (the pool's size), although none has been asked yet.
  ASSERT_TRUE(Inner->WaitRunning(4));
  Inner->OpenGate();
  for (TIPv4 A = 10; A < 16; ++A)
    EXPECT_EQ(Names.NameOf(A), A % 2 == 0 ? "host" + std::to_string(A) : "") << A;
  // Nothing kept: a second ask looks the name up again.
  EXPECT_EQ(Names.NameOf(12), "host12");
  std::lock_guard Guard(Inner->Lock);
  EXPECT_EQ(Inner->Lookups, (std::map<TIPv4, int>{{10, 1}, {11, 1}, {12, 2}, {13, 1}, {14, 1}, {15, 1}}));
}

TEST(OverlappedNamesTest, AnAskerWaitsForItsRunningLookupInsteadOfStartingAnother)
{
  auto Inner = std::make_shared<TGatedNames>();
  TOverlappedNames Names(Inner, 2);
  TGatedNames::TOpenAtEnd Ending{*Inner};
  Names.Prefetch(20);
  ASSERT_TRUE(Inner->WaitRunning(1));
  auto Asked = std::async(std::launch::async, [&] { return Names.NameOf(20); });
  EXPECT_EQ(Asked.wait_for(50ms), std::future_status::timeout);
  Inner->OpenGate();
  EXPECT_EQ(Asked.get(), "host20");
  std::lock_guard Guard(Inner->Lock);
  EXPECT_EQ(Inner->Lookups[20], 1);
}

TEST(OverlappedNamesTest, PastItsCapacityHintsAreIgnoredAndAskersLookUpThemselves)
{
  auto Inner = std::make_shared<TGatedNames>();
  Inner->OpenGate();
  TOverlappedNames Names(Inner, 2, 3);
  for (TIPv4 A = 30; A < 40; ++A)
    Names.Prefetch(A);
  for (TIPv4 A = 30; A < 40; ++A)
    EXPECT_EQ(Names.NameOf(A), A % 2 == 0 ? "host" + std::to_string(A) : "");
  std::lock_guard Guard(Inner->Lock);
  for (TIPv4 A = 30; A < 40; ++A)
    EXPECT_EQ(Inner->Lookups[A], 1) << A;
}

TEST(OverlappedNamesTest, WhatTheSystemDoesNotNameIsAskedOfTheHostAndTheSourceIsKept)
{
  // The hosts answer NetBIOS only, with a node status naming them "NB<address>".
  auto Transport = std::make_unique<testsupport::TFakeNameQueryTransport>(
      [](TIPv4 Address, std::uint16_t Port, const std::vector<std::uint8_t>& Query, int) {
        testsupport::TFakeNameQueryTransport::TReply Reply;
        if (Port != 137)
          return Reply.Refuse = true, Reply;
        std::vector<std::uint8_t> R(Query.begin(), Query.begin() + 2);
        R.insert(R.end(), {0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0});
        R.insert(R.end(), Query.begin() + 12, Query.begin() + 46);
        R.insert(R.end(), {0, 0x21, 0, 1, 0, 0, 0, 0, 0, 1 + 18, 1});
        std::string Name = "NB" + std::to_string(Address);
        Name.resize(15, ' ');
        R.insert(R.end(), Name.begin(), Name.end());
        R.insert(R.end(), {0, 0x04, 0});
        Reply.Datagrams.push_back(R);
        return Reply;
      });
  auto Inner = std::make_shared<TGatedNames>();
  TGatedNames::TOpenAtEnd Ending{*Inner};
  // One worker: a host being asked must not hold it, or the second lookup would wait for the first host.
  TOverlappedNames Names(Inner, 1, 16, std::chrono::seconds(60),
                         std::make_unique<THostNameQueries>(std::move(Transport)));
  Names.Prefetch(11);
  Names.Prefetch(12);
  Names.Prefetch(13);
  Inner->OpenGate();
  EXPECT_EQ(Names.NameOf(11), "NB11");
  EXPECT_EQ(Names.NameOf(12), "host12");
  EXPECT_EQ(Names.NameOf(13), "NB13");
  EXPECT_EQ(Names.NameOf(15), "NB15"); // not prefetched: asked on the caller's behalf
  EXPECT_EQ(Names.SourceOf(11), ENameSource::Netbios);
  EXPECT_EQ(Names.SourceOf(12), ENameSource::Dns);
  EXPECT_EQ(Names.SourceOf(15), ENameSource::Netbios);
  EXPECT_EQ(Names.SourceOf(14), ENameSource::None); // never given
}

TEST(OverlappedNamesTest, EveryPrefetchedLookupRunsAtOnceUpToTheCap)
{
  // A dead DNS server holds each lookup for its whole timeout: rounds of workers would multiply it.
  auto Inner = std::make_shared<TGatedNames>();
  TOverlappedNames Names(Inner, 300);
  TGatedNames::TOpenAtEnd Ending{*Inner};
  for (TIPv4 A = 1; A <= 254; ++A)
    Names.Prefetch(A);
  ASSERT_TRUE(Inner->WaitRunning(254));
  Inner->OpenGate();
  for (TIPv4 A = 1; A <= 254; ++A)
    EXPECT_EQ(Names.NameOf(A), A % 2 == 0 ? "host" + std::to_string(A) : "") << A;
}

// A resolver whose answers the test scripts per address and per call: the
// first calls of Blocked addresses go unanswered once the gate opens (lost
// queries); the others answer at once.
class TLossyNames final : public TNameService {
public:
  std::map<TIPv4, int> BlockedCalls; // calls that block, unanswered; -1: every call
  std::string NameOf(TIPv4 Address) override { return AskSystem(Address).Name; }
  TSystemAnswer AskSystem(TIPv4 Address) override
  {
    std::unique_lock Guard(Lock);
    const int Call = ++Calls[Address];
    const auto B = BlockedCalls.find(Address);
    if (B != BlockedCalls.end() && (B->second < 0 || Call <= B->second)) {
      Changed.wait(Guard, [this] { return Open; });
      return {"", false};
    }
    return {Address % 2 == 0 ? "host" + std::to_string(Address) : "", true};
  }
  int CallsOf(TIPv4 Address)
  {
    std::lock_guard Guard(Lock);
    return Calls[Address];
  }
  void OpenGate()
  {
    std::lock_guard Guard(Lock);
    Open = true;
    Changed.notify_all();
  }
  struct TOpenAtEnd {
    TLossyNames& Gate;
    ~TOpenAtEnd() { Gate.OpenGate(); }
  };

private:
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<TIPv4, int> Calls;
  bool Open = false;
};

const TNameStragglers QuickStragglers{3, 50ms, 300ms, 10, 6, 4};

TEST(OverlappedNamesTest, ALostQueryIsAskedAgainOnceTheSystemHasShownItAnswers)
{
  auto Inner = std::make_shared<TLossyNames>();
  Inner->BlockedCalls = {{10, 1}, {11, -1}};
  TOverlappedNames Names(Inner, 16, 4096, 60s, nullptr, QuickStragglers);
  TLossyNames::TOpenAtEnd Ending{*Inner};
  for (const TIPv4 A : {2u, 3u, 4u, 12u, 10u, 11u})
    Names.Prefetch(A);
  EXPECT_EQ(Names.NameOf(2), "host2"); // answered at once: the system's usual time
  EXPECT_EQ(Names.NameOf(12), "host12");
  // Its first query lost, its second answered.
  EXPECT_EQ(Names.NameOf(10), "host10");
  EXPECT_EQ(Inner->CallsOf(10), 2);
  // Every query lost: given up while its lookups still run, after a few more.
  EXPECT_EQ(Names.NameOf(11), "");
  EXPECT_GE(Inner->CallsOf(11), 2);
  EXPECT_LE(Inner->CallsOf(11), QuickStragglers.MaxRunning);
  EXPECT_EQ(Inner->CallsOf(12), 1); // an answer, even "no name", is never asked again
}

TEST(OverlappedNamesTest, ASystemThatNeverAnswersIsWaitedForAsItsResolverWaits)
{
  auto Inner = std::make_shared<TLossyNames>();
  for (TIPv4 A = 1; A <= 5; ++A)
    Inner->BlockedCalls[A] = -1;
  TOverlappedNames Names(Inner, 16, 4096, 60s, nullptr, QuickStragglers);
  TLossyNames::TOpenAtEnd Ending{*Inner};
  for (TIPv4 A = 1; A <= 5; ++A)
    Names.Prefetch(A);
  auto Asked = std::async(std::launch::async, [&] { return Names.NameOf(2); });
  // Well past the hedge and give-up times: nothing answered, so nothing is asked again.
  EXPECT_EQ(Asked.wait_for(4 * QuickStragglers.GiveUpAfter), std::future_status::timeout);
  for (TIPv4 A = 1; A <= 5; ++A)
    EXPECT_EQ(Inner->CallsOf(A), 1) << A;
  Inner->OpenGate();
  EXPECT_EQ(Asked.get(), "");
}

} // namespace
