#include "platform/windows/SendArpService.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace vireloc;
using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

constexpr TIPv4 Net = 0xC0A80100; // 192.168.1.0
constexpr TIPv4 Silent = Net + 200; // answers nothing (what SendARP gives a silent or off-link address)

// What one SendARP call gives back.
struct TReply {
  unsigned long Result = NO_ERROR;
  unsigned long Length = 6;
  std::vector<std::uint8_t> Bytes{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F};
};

// A SendARP from a table: replies by address (a host's MAC from its last
// octet by default, Silent answers ERROR_BAD_NET_NAME). Calls may be held at a
// gate; records every call and the most calls in flight at once.
class TFakeSendArp {
public:
  unsigned long Call(unsigned long DestIP, unsigned long SrcIP, void* MacAddr, unsigned long* Length)
  {
    const TIPv4 Address = ntohl(DestIP);
    std::unique_lock Guard(Lock);
    Asked.push_back(Address);
    SourcesGiven.insert(SrcIP);
    MaxInFlight = std::max(MaxInFlight, ++InFlight);
    Changed.notify_all();
    Changed.wait(Guard, [&] { return Open; });
    --InFlight;
    TReply R;
    if (Address == Silent)
      R = {ERROR_BAD_NET_NAME, 0, {}};
    else
      R.Bytes.back() = static_cast<std::uint8_t>(Address);
    std::memcpy(MacAddr, R.Bytes.data(), std::min<std::size_t>(R.Bytes.size(), *Length));
    *Length = R.Length;
    return R.Result;
  }
  TSendArpFunction Function()
  {
    return [this](unsigned long D, unsigned long S, void* M, unsigned long* L) { return Call(D, S, M, L); };
  }
  void SetOpen(bool O)
  {
    std::lock_guard Guard(Lock);
    Open = O;
    Changed.notify_all();
  }
  template <class P>
  bool WaitFor(P Pred)
  {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, 10s, [&] { return Pred(Asked, InFlight); });
  }
  std::vector<TIPv4> AskedNow()
  {
    std::lock_guard Guard(Lock);
    return Asked;
  }
  int MaxInFlightNow()
  {
    std::lock_guard Guard(Lock);
    return MaxInFlight;
  }
  std::set<unsigned long> SourcesGiven;

private:
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TIPv4> Asked;
  int InFlight = 0, MaxInFlight = 0;
  bool Open = true;
};

TMacBytes HostMac(TIPv4 Address) { return {0x00, 0x0C, 0x29, 0x3E, 0x5A, static_cast<std::uint8_t>(Address)}; }

TEST(SendArpTest, ResultsMapToTheContract)
{
  constexpr TMacBytes Untouched{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const struct {
    const char* Name;
    TReply Reply;
    bool Found;
    TMacBytes Mac;
  } Cases[] = {
      {"answer", {}, true, {0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F}},
      {"short answer keeps the rest",
       {NO_ERROR, 4, {0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F}},
       true,
       {0x00, 0x0C, 0x29, 0x3E, 0xFF, 0xFF}},
      {"one byte", {NO_ERROR, 1, {0xAB}}, true, {0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"long answer: first six", {NO_ERROR, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, true, {1, 2, 3, 4, 5, 6}},
      {"empty answer", {NO_ERROR, 0, {}}, false, Untouched},
      {"silent or off-link", {ERROR_BAD_NET_NAME, 6, {}}, false, Untouched},
      {"general failure", {ERROR_GEN_FAILURE, 6, {}}, false, Untouched},
      {"not supported (Wine)", {ERROR_NOT_SUPPORTED, 6, {}}, false, Untouched},
      {"other error with bytes", {ERROR_INVALID_PARAMETER, 6, {1, 2, 3, 4, 5, 6}}, false, Untouched},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    unsigned long GivenDest = 0, GivenSource = 1, GivenLength = 0;
    const TSendArpFunction Fake = [&](unsigned long D, unsigned long S, void* M, unsigned long* L) {
      GivenDest = D;
      GivenSource = S;
      GivenLength = *L;
      std::memcpy(M, C.Reply.Bytes.data(), std::min<std::size_t>(C.Reply.Bytes.size(), *L));
      *L = C.Reply.Length;
      return C.Reply.Result;
    };
    TMacBytes Mac = Untouched;
    EXPECT_EQ(AskSendArp(Fake, Net + 20, Mac), C.Found);
    EXPECT_EQ(Mac, C.Mac);
    // The destination in network byte order, the system's choice of source,
    // and room for the two ULONGs SendARP may write.
    const auto* DestBytes = reinterpret_cast<const std::uint8_t*>(&GivenDest);
    EXPECT_EQ(std::vector<int>(DestBytes, DestBytes + 4), (std::vector<int>{192, 168, 1, 20}));
    EXPECT_EQ(GivenSource, 0u);
    EXPECT_EQ(GivenLength, 8u);
  }
}

TEST(SendArpServiceTest, WithoutReadAheadEachAddressIsAskedByItsThread)
{
  TFakeSendArp Wire;
  TSendArpService Service(Wire.Function(), 0, 16);
  Service.BeginRange(Net + 1, 10);
  std::this_thread::sleep_for(20ms); // room for a wrong start ahead to show
  EXPECT_TRUE(Wire.AskedNow().empty());
  TMacBytes Mac;
  Mac.fill(0xFF);
  ASSERT_TRUE(Service.Resolve(Net + 5, Mac));
  EXPECT_EQ(Mac, HostMac(Net + 5));
  EXPECT_FALSE(Service.Resolve(Silent, Mac));
  EXPECT_EQ(Wire.AskedNow(), (std::vector<TIPv4>{Net + 5, Silent}));
}

// A scan thread walking its range gets every answer right, each address is
// asked once (ahead or by the thread), never more calls in flight ahead than
// workers, nothing outside the range, and the name lookups of answered
// addresses are announced.
TEST(SendArpServiceTest, ReadAheadAnswersARangeOnceEachWithBoundedCalls)
{
  TFakeSendArp Wire;
  Wire.SetOpen(false);
  std::mutex TellLock;
  std::multiset<TIPv4> Told;
  TSendArpService Service(Wire.Function(), 3, 8, [&](TIPv4 A) {
    std::lock_guard Guard(TellLock);
    Told.insert(A);
  });
  constexpr TIPv4 First = Silent - 10;
  constexpr std::uint32_t Count = 40;
  Service.BeginRange(First, Count);
  ASSERT_TRUE(Wire.WaitFor([](auto&, int InFlight) { return InFlight == 3; }));
  std::this_thread::sleep_for(20ms); // room for a fourth call to show
  EXPECT_EQ(Wire.MaxInFlightNow(), 3);
  Wire.SetOpen(true);

  for (TIPv4 A = First; A < First + Count; ++A) {
    TMacBytes Mac;
    Mac.fill(0xFF);
    if (A == Silent) {
      EXPECT_FALSE(Service.Resolve(A, Mac));
      EXPECT_EQ(Mac, (TMacBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    } else {
      ASSERT_TRUE(Service.Resolve(A, Mac)) << A;
      EXPECT_EQ(Mac, HostMac(A));
    }
  }
  Service.EndRange(First, Count);

  auto Asked = Wire.AskedNow();
  std::sort(Asked.begin(), Asked.end());
  std::vector<TIPv4> Expected(Count);
  for (std::uint32_t I = 0; I < Count; ++I)
    Expected[I] = First + I;
  EXPECT_EQ(Asked, Expected);
  EXPECT_LE(Wire.MaxInFlightNow(), 3 + 1); // the workers and the thread itself
  EXPECT_EQ(Wire.SourcesGiven, (std::set<unsigned long>{0}));
  std::lock_guard Guard(TellLock);
  EXPECT_GT(Told.size(), 0u);
  EXPECT_EQ(Told.count(Silent), 0u);
  EXPECT_EQ(std::set<TIPv4>(Told.begin(), Told.end()).size(), Told.size()) << "an address told twice";
}

// The addresses Net + First to Net + Last, and Extra, in ascending order.
std::multiset<TIPv4> Hosts(TIPv4 First, TIPv4 Last, std::vector<TIPv4> Extra = {})
{
  std::multiset<TIPv4> Set(Extra.begin(), Extra.end());
  for (TIPv4 A = First; A <= Last; ++A)
    Set.insert(Net + A);
  return Set;
}

TEST(SendArpServiceTest, WindowStaysInsideTheRangeAndSlidesWithItsThread)
{
  // Workers record their calls in any order: the tests compare sets.
  const auto AskedSet = [](TFakeSendArp& W) {
    const auto A = W.AskedNow();
    return std::multiset<TIPv4>(A.begin(), A.end());
  };
  TFakeSendArp Wire;
  TSendArpService Service(Wire.Function(), 4, 6);
  Service.BeginRange(Net + 1, 100);
  ASSERT_TRUE(Wire.WaitFor([](auto& A, int) { return A.size() == 6; }));
  std::this_thread::sleep_for(20ms); // answers kept for the thread fill the window: nothing more
  EXPECT_EQ(AskedSet(Wire), Hosts(1, 6));

  // The thread skips to .4: .1 to .3 are dropped, .4 comes from its call
  // asked ahead, and the window refills up to .10.
  TMacBytes Mac;
  Mac.fill(0xFF);
  ASSERT_TRUE(Service.Resolve(Net + 4, Mac));
  EXPECT_EQ(Mac, HostMac(Net + 4));
  ASSERT_TRUE(Wire.WaitFor([](auto& A, int) { return A.size() == 10; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(AskedSet(Wire), Hosts(1, 10));

  // Another thread (a single-address probe) neither takes nor moves the window.
  std::thread([&] {
    TMacBytes Other;
    EXPECT_TRUE(Service.Resolve(Net + 7, Other));
  }).join();
  EXPECT_EQ(Wire.AskedNow().back(), Net + 7); // the window was full: the only call
  ASSERT_TRUE(Service.Resolve(Net + 7, Mac)); // still kept for the range's own thread
  ASSERT_TRUE(Wire.WaitFor([](auto& A, int) { return A.size() == 14; })); // .8 to .10 kept, .11 to .13 asked
  EXPECT_EQ(AskedSet(Wire), Hosts(1, 13, {Net + 7}));

  // An ended range asks nothing more; its addresses are asked when resolved.
  Service.EndRange(Net + 1, 100);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Wire.AskedNow().size(), 14u);
  ASSERT_TRUE(Service.Resolve(Net + 8, Mac));
  EXPECT_EQ(Wire.AskedNow().size(), 15u);
}

TEST(SendArpServiceTest, RangesShareTheLimit)
{
  TFakeSendArp Wire;
  TSendArpService Service(Wire.Function(), 2, 8);
  using TCounts = std::pair<std::ptrdiff_t, std::ptrdiff_t>; // asked in the first range, in the second
  const auto Counts = [](const std::vector<TIPv4>& A) {
    const auto Second = std::count_if(A.begin(), A.end(), [](TIPv4 X) { return X > Net + 100; });
    return TCounts(std::ssize(A) - Second, Second);
  };
  // Alone, the first range takes the whole limit.
  Service.BeginRange(Net + 1, 50);
  ASSERT_TRUE(Wire.WaitFor([&](auto& A, int) { return Counts(A) == TCounts(8, 0); }));

  // A second range, owned by its own thread, waits for places to free up.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Begun = false, Finished = false;
  std::thread Second([&] {
    Service.BeginRange(Net + 101, 50);
    std::unique_lock Guard(Lock);
    Begun = true;
    Changed.notify_all();
    Changed.wait(Guard, [&] { return Finished; });
    Service.EndRange(Net + 101, 50);
  });
  {
    std::unique_lock Guard(Lock);
    Changed.wait(Guard, [&] { return Begun; });
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Counts(Wire.AskedNow()), (TCounts(8, 0)));

  // The first thread moves past its eight: each range now gets half.
  TMacBytes Mac;
  ASSERT_TRUE(Service.Resolve(Net + 8, Mac));
  ASSERT_TRUE(Wire.WaitFor([&](auto& A, int) { return Counts(A) == TCounts(12, 4); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Counts(Wire.AskedNow()), (TCounts(12, 4)));
  {
    std::lock_guard Guard(Lock);
    Finished = true;
  }
  Changed.notify_all();
  Second.join();
}

} // namespace
