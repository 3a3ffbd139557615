#include "platform/arp/ArpReadAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vireloc;

using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

constexpr TIPv4 Net = 0x0A000000; // 10.0.0.0
constexpr TIPv4 Gateway = Net + 60000; // classified off-link

// Records the requests started and hands out holds whose answer a test sets.
class TFakeWire {
public:
  class THold final : public TArpHold {
  public:
    THold(TFakeWire& W, TIPv4 A) : Wire(W), Address(A) {}
    ~THold() override { Wire.Released(Address); }
    bool Answered() const override { return Wire.HasAnswered(Address); }

  private:
    TFakeWire& Wire;
    TIPv4 Address;
  };

  std::unique_ptr<TArpHold> Start(const TArpTarget& T)
  {
    std::lock_guard Guard(Lock);
    Started.push_back(T.Address);
    ++Open;
    Changed.notify_all();
    return std::make_unique<THold>(*this, T.Address);
  }
  void Released(TIPv4)
  {
    std::lock_guard Guard(Lock);
    --Open;
    Changed.notify_all();
  }
  bool HasAnswered(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    return AnsweredSet.contains(A);
  }
  void Answer(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    AnsweredSet.insert(A);
  }
  // Waits (bounded) until Pred holds on the started list and open count.
  template <class P>
  bool WaitFor(P Pred)
  {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, 10s, [&] { return Pred(Started, Open); });
  }
  std::vector<TIPv4> StartedNow()
  {
    std::lock_guard Guard(Lock);
    return Started;
  }

private:
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TIPv4> Started;
  std::set<TIPv4> AnsweredSet;
  int Open = 0;
};

TArpRoute Classify(TIPv4 A)
{
  TArpRoute R;
  if (A == Gateway)
    return R; // unreachable: nothing to ask
  R.Kind = TArpRoute::OnLink;
  R.Target.IfIndex = 3;
  R.Target.Address = A;
  return R;
}

struct ArpReadAheadTest : ::testing::Test {
  TFakeWire Wire;
};

TEST_F(ArpReadAheadTest, WindowStaysInsideTheRangeAndSlidesWithItsThread)
{
  TArpReadAhead Ahead(
      Classify, [this](const TArpTarget& T) { return Wire.Start(T); }, 16);
  Ahead.BeginRange(Net + 1, 1u << 24); // a /8: nothing is allocated per address
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() == 16; }));
  std::this_thread::sleep_for(50ms); // room for a wrong extra start to show
  auto S = Wire.StartedNow();
  ASSERT_EQ(S.size(), 16u);
  for (std::size_t I = 0; I < S.size(); ++I)
    EXPECT_EQ(S[I], Net + 1 + I);

  // The thread asks .1: it gets that request; .17 is started in its place.
  auto C = Ahead.Claim(Net + 1);
  ASSERT_TRUE(C.Hold);
  EXPECT_EQ(C.Route->Target.Address, Net + 1);
  ASSERT_TRUE(Wire.WaitFor([](auto& St, int) { return St.size() == 17; }));
  EXPECT_EQ(Wire.StartedNow().back(), Net + 17);

  // Skipping to .6 releases .1 to .5, and the window refills ahead of .6
  // (16 open ahead, and .6's own request held by its thread).
  C = Ahead.Claim(Net + 6);
  ASSERT_TRUE(C.Hold);
  ASSERT_TRUE(Wire.WaitFor([](auto& St, int Open) { return St.size() == 22 && Open == 17; }));
  C = {};
  Ahead.EndRange(Net + 1, 1u << 24);
  ASSERT_TRUE(Wire.WaitFor([](auto&, int Open) { return Open == 0; }));
}

TEST_F(ArpReadAheadTest, RangesShareTheLimitEvenly)
{
  TArpReadAhead Ahead(
      Classify, [this](const TArpTarget& T) { return Wire.Start(T); }, 16);
  Ahead.BeginRange(Net + 1, 1000);
  Ahead.BeginRange(Net + 2001, 1000);
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() >= 16; }));
  // The first range may have filled the whole limit before the second came;
  // once its thread moves on, the freed places go to the second range.
  for (TIPv4 A = Net + 1; A <= Net + 16; ++A)
    Ahead.Claim(A);
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int Open) {
    int Second = 0;
    for (TIPv4 A : S)
      Second += A > Net + 2000 ? 1 : 0;
    return Second == 8 && Open == 16;
  }));
  std::set<TIPv4> Seen;
  for (TIPv4 A : Wire.StartedNow()) {
    EXPECT_TRUE((A >= Net + 1 && A <= Net + 1000) || (A >= Net + 2001 && A <= Net + 3000)) << A;
    EXPECT_TRUE(Seen.insert(A).second) << "started twice: " << A;
  }
}

TEST_F(ArpReadAheadTest, AddressesItsThreadAlreadyAskedAreNeverStarted)
{
  TArpReadAhead Ahead(
      Classify, [this](const TArpTarget& T) { return Wire.Start(T); }, 4);
  // The thread runs ahead of the read-ahead (it jumped to .120 at once): the
  // window moves past .120, which its thread asks itself.
  Ahead.BeginRange(Net + 100, 50);
  const auto C = Ahead.Claim(Net + 120);
  EXPECT_FALSE(C.Hold);
  ASSERT_TRUE(
      Wire.WaitFor([](auto& S, int Open) { return Open == 4 && std::find(S.begin(), S.end(), Net + 124) != S.end(); }));
  const auto S = Wire.StartedNow();
  EXPECT_EQ(std::find(S.begin(), S.end(), Net + 120), S.end());
}

TEST_F(ArpReadAheadTest, OffLinkAddressesAreClassifiedButNotStarted)
{
  TArpReadAhead Ahead(
      Classify, [this](const TArpTarget& T) { return Wire.Start(T); }, 8);
  Ahead.BeginRange(Gateway - 1, 3);
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() == 2; }));
  Ahead.Claim(Gateway - 1);
  const auto C = Ahead.Claim(Gateway);
  ASSERT_TRUE(C.Route);
  EXPECT_EQ(C.Route->Kind, TArpRoute::Unreachable);
  EXPECT_FALSE(C.Hold);
  EXPECT_EQ(Wire.StartedNow(), (std::vector<TIPv4>{Gateway - 1, Gateway + 1}));
  // Outside every announced range: nothing known.
  EXPECT_FALSE(Ahead.Claim(Net + 5000).Route);
  // Another thread (a single-address probe) neither takes nor moves the range's requests.
  std::thread([&] { EXPECT_FALSE(Ahead.Claim(Gateway + 1).Route); }).join();
  EXPECT_TRUE(Ahead.Claim(Gateway + 1).Hold);
}

TEST_F(ArpReadAheadTest, AClaimTakesTheRequestItsWorkerIsStillStarting)
{
  // The start has begun (the request is on the wire) but has not returned yet
  // when the range's thread claims the address: the claim waits for it.
  std::promise<void> Gate;
  const std::shared_future<void> Open = Gate.get_future().share();
  TArpReadAhead Ahead(
      Classify,
      [&](const TArpTarget& T) {
        auto Hold = Wire.Start(T);
        Open.wait();
        return Hold;
      },
      4);
  Ahead.BeginRange(Net + 1, 1);
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() == 1; }));
  std::thread Opener([&] {
    std::this_thread::sleep_for(50ms);
    Gate.set_value();
  });
  const auto C = Ahead.Claim(Net + 1);
  Opener.join();
  EXPECT_TRUE(C.Hold);
  EXPECT_EQ(Wire.StartedNow(), (std::vector<TIPv4>{Net + 1}));
}

TEST_F(ArpReadAheadTest, AClaimDoesNotWaitForAnAddressStillBeingClassified)
{
  // The worker is still classifying the address when its thread claims it:
  // the claim returns at once with nothing (the thread classifies and asks
  // itself), and the worker then starts no request for it.
  std::promise<void> Gate;
  const std::shared_future<void> Open = Gate.get_future().share();
  std::promise<void> Classifying;
  TArpReadAhead Ahead(
      [&](TIPv4 A) {
        if (A == Net + 1) {
          Classifying.set_value();
          Open.wait();
        }
        return Classify(A);
      },
      [this](const TArpTarget& T) { return Wire.Start(T); }, 1);
  Ahead.BeginRange(Net + 1, 2);
  Classifying.get_future().wait();
  std::atomic<bool> Claimed{false};
  std::thread Opener([&] {
    for (int I = 0; I < 1000 && !Claimed; ++I) // a claim that waited would be let go after 10 s
      std::this_thread::sleep_for(10ms);
    Gate.set_value();
  });
  const auto C = Ahead.Claim(Net + 1);
  Claimed = true;
  Opener.join();
  EXPECT_FALSE(C.Route);
  EXPECT_FALSE(C.Hold);
  // The window moves on to .2, which is started; .1 never is.
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() == 1; }));
  EXPECT_EQ(Wire.StartedNow(), (std::vector<TIPv4>{Net + 2}));
}

TEST_F(ArpReadAheadTest, AnswersAreToldOnceEach)
{
  std::mutex Lock;
  std::condition_variable Told;
  std::map<TIPv4, int> Tellings;
  // Net + 7 is this host's own address: it answers without a request.
  const auto WithOwn = [](TIPv4 A) {
    TArpRoute R = Classify(A);
    if (A == Net + 7)
      R.Kind = TArpRoute::Own;
    return R;
  };
  TArpReadAhead Ahead(
      WithOwn, [this](const TArpTarget& T) { return Wire.Start(T); }, 8,
      [&](TIPv4 A) {
        std::lock_guard Guard(Lock);
        ++Tellings[A];
        Told.notify_all();
      });
  Ahead.BeginRange(Net + 1, 8);
  ASSERT_TRUE(Wire.WaitFor([](auto& S, int) { return S.size() == 7; }));
  Wire.Answer(Net + 3);
  Wire.Answer(Net + 5);
  std::unique_lock Guard(Lock);
  ASSERT_TRUE(Told.wait_for(Guard, 10s, [&] { return Tellings.size() == 3; }));
  Told.wait_for(Guard, 50ms); // further polls must not tell them again
  EXPECT_EQ(Tellings, (std::map<TIPv4, int>{{Net + 3, 1}, {Net + 5, 1}, {Net + 7, 1}}));
}

} // namespace
