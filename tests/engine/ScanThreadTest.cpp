#include "AddressText.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "ThreadCreationFailures.h"
#include "platform/FakeArpLink.h"
#include "platform/FakeNetwork.h"
#include "platform/arp/ArpRequestEngine.h"
#include "platform/arp/RoutedArpService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace vireloc;

using namespace std::chrono_literals;
using vireloc::platform::TFakeHost;
using vireloc::platform::TFakeNetwork;

namespace {

// One notification flattened into a record. Fields that a kind does not use keep empty or zero
// values, so a Result has Active 0 whatever the real count was.
struct TEvent {
  enum EKind { Start, Result, End } Kind;
  TIPv4 Address; // first address for Start/End
  std::uint32_t Count = 0; // Start/End
  std::string Mac, Name; // Result
  std::int32_t Active = 0; // ActiveThreads as the handler saw it
};

// Binds the three notifications of a fresh manager to a recorder, against a fake network.
class ScanThreadTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // One fake serves both ARP and name requests, so a test can compare the two request lists of
    // the same scan.
    Net = std::make_shared<TFakeNetwork>();
    vireloc::platform::InstallArpService(Net);
    vireloc::platform::InstallNameService(Net);
    ScanThreadManager = &Manager;
    Manager.Bind(RecordResult, RecordStart, RecordEnd);
  }

  void TearDown() override
  {
    // Running threads still call the recorders, which write to this fixture, so they must be gone
    // before the pointer is cleared and the members are destroyed.
    WaitIdle();
    ScanThreadManager = nullptr;
  }

  void Record(TScanThreadManager* Sender, TEvent E)
  {
    EXPECT_EQ(Sender, &Manager);
    // Notifications never overlap: they all run under the manager's lock.
    EXPECT_EQ(InHandler.fetch_add(1), 0);
    Events.push_back(std::move(E));
    InHandler.fetch_sub(1);
  }

  // Waits until every started thread has ended and freed itself.
  void WaitIdle()
  {
    // The deadline turns a thread that never ends into a failed assertion instead of a hanging
    // test run.
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    while (LiveScanThreads() > 0 && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(LiveScanThreads(), 0);
    ASSERT_EQ(Manager.ActiveThreadsNow(), 0);
  }

  // Text must be a well-formed address, as the parse result is dereferenced unchecked.
  static TIPv4 IP(const char* Text) { return *ParseIPv4(Text); }

  // ActiveThreads is read directly because the handler already runs under the manager's lock.
  const TScanRangeEvent RecordStart = [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) {
    Record(Sender, {TEvent::Start, First, Count, {}, {}, Sender->ActiveThreads});
  };
  const TScanResultEvent RecordResult = [this](TScanThreadManager* Sender, TIPv4 A, const std::string& Mac,
                                               const std::string& Name) {
    Record(Sender, {TEvent::Result, A, 0, Mac, Name, 0});
  };
  const TScanRangeEvent RecordEnd = [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) {
    Record(Sender, {TEvent::End, First, Count, {}, {}, Sender->ActiveThreads});
  };

  std::shared_ptr<TFakeNetwork> Net;
  TScanThreadManager Manager;
  std::vector<TEvent> Events;
  std::atomic<int> InHandler{0};
};

} // namespace

TEST_F(ScanThreadTest, ReportsEveryAddressInOrderWithItsKindOfResult)
{
  // The bytes are decimal here: 12, 41, 62, 90, 127 must come out as the hex text 0C-29-3E-5A-7F.
  Net->AddHost(IP("10.0.0.2"), TFakeHost{{0, 12, 41, 62, 90, 127}, "serveur", 0ms});
  Net->AddHost(IP("10.0.0.3"), TFakeHost{{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01}, "", 0ms});
  Manager.StartScanThread(IP("10.0.0.1"), 4);
  WaitIdle();

  // One start, four results and one end. An address where nobody answers still gives a result,
  // with empty texts.
  ASSERT_EQ(Events.size(), 6u);
  EXPECT_EQ(Events[0].Kind, TEvent::Start);
  // The thread is counted before its start is told and taken off before its end is told, hence 1
  // here and 0 at the end.
  EXPECT_EQ(Events[0].Active, 1);
  const struct {
    const char* Address;
    const char* Mac;
    const char* Name;
  } Expected[] = {{"10.0.0.1", "", ""},
                  {"10.0.0.2", "00-0C-29-3E-5A-7F", "serveur"},
                  {"10.0.0.3", "AA-BB-CC-DD-EE-01", ""},
                  {"10.0.0.4", "", ""}};
  for (int i = 0; i < 4; ++i) {
    const auto& E = Events[static_cast<std::size_t>(i + 1)];
    EXPECT_EQ(E.Kind, TEvent::Result);
    EXPECT_EQ(E.Address, IP(Expected[i].Address));
    EXPECT_EQ(E.Mac, Expected[i].Mac);
    EXPECT_EQ(E.Name, Expected[i].Name);
  }
  EXPECT_EQ(Events[5].Kind, TEvent::End);
  EXPECT_EQ(Events[5].Address, IP("10.0.0.1"));
  EXPECT_EQ(Events[5].Count, 4u);
  EXPECT_EQ(Events[5].Active, 0);

  // A name is asked only where a MAC came back.
  EXPECT_EQ(Net->ArpRequests().size(), 4u);
  EXPECT_EQ(Net->NameRequests(), (std::vector<TIPv4>{IP("10.0.0.2"), IP("10.0.0.3")}));
}

TEST_F(ScanThreadTest, RangesThatProbeNothingStillStartAndEnd)
{
  // The second range has only six addresses left, .250 to .255, for a count of 10. It is refused
  // whole, not cut short, since no ARP request may be seen at all.
  const struct {
    const char* First;
    std::uint32_t Count;
  } Cases[] = {
      {"10.0.0.5", 0}, // zero-address share
      {"255.255.255.250", 10}, // would run past 255.255.255.255
      {"0.0.0.0", 0}, // would otherwise wrap over every address
  };
  for (const auto& C : Cases) {
    Events.clear();
    Manager.StartScanThread(IP(C.First), C.Count);
    WaitIdle();
    ASSERT_EQ(Events.size(), 2u) << C.First;
    EXPECT_EQ(Events[0].Kind, TEvent::Start);
    EXPECT_EQ(Events[0].Count, C.Count);
    // A range that probes nothing is still counted as active between its start and its end.
    EXPECT_EQ(Events[0].Active, 1);
    EXPECT_EQ(Events[1].Kind, TEvent::End);
    EXPECT_EQ(Events[1].Address, IP(C.First));
    EXPECT_EQ(Events[1].Count, C.Count);
    EXPECT_EQ(Events[1].Active, 0);
  }
  EXPECT_TRUE(Net->ArpRequests().empty());
}

std::atomic<int> Launches{0};
void CountingLaunch(std::function<void()> Body)
{
  Launches.fetch_add(1);
  // Nobody joins the thread; WaitIdle learns of its end from LiveScanThreads.
  std::thread(std::move(Body)).detach();
}

TEST_F(ScanThreadTest, EmptySharesStartAndEndInOrderWithoutAThread)
{
  // 300 threads on a /24: 46 shares of no address, 254 of one. Only the shares
  // that probe something get an operating-system thread; every share still
  // starts, and an empty one ends right after its start, counted in between.
  Launches.store(0);
  SetThreadLauncher(CountingLaunch);
  ExploreNet(IP("192.168.0.1"), IP("255.255.255.0"), 300);
  WaitIdle();
  SetThreadLauncher(nullptr);
  EXPECT_EQ(Launches.load(), 254);

  std::vector<std::pair<TIPv4, std::uint32_t>> Shares;
  ForEachShare(IP("192.168.0.1"), IP("255.255.255.0"), 300,
               [&](TIPv4 F, std::uint32_t N) { Shares.emplace_back(F, N); });
  std::vector<std::pair<TIPv4, std::uint32_t>> Started;
  std::map<TIPv4, int> Results;
  for (std::size_t I = 0; I < Events.size(); ++I) {
    const TEvent& E = Events[I];
    if (E.Kind == TEvent::Result) {
      ++Results[E.Address];
      continue;
    }
    if (E.Kind != TEvent::Start || E.Count != 0)
      continue;
    Started.emplace_back(E.Address, E.Count);
    // Its end comes before any other share starts; running threads' results
    // and ends may come in between, each end counted off.
    std::size_t J = I + 1;
    int OtherEnds = 0;
    for (; J < Events.size() && Events[J].Kind != TEvent::Start; ++J) {
      if (Events[J].Kind == TEvent::End && Events[J].Address == E.Address && Events[J].Count == 0)
        break;
      OtherEnds += Events[J].Kind == TEvent::End ? 1 : 0;
    }
    ASSERT_LT(J, Events.size());
    const TEvent& End = Events[J];
    EXPECT_EQ(End.Kind, TEvent::End);
    EXPECT_EQ(End.Address, E.Address);
    EXPECT_EQ(End.Count, 0u);
    EXPECT_EQ(End.Active, E.Active - 1 - OtherEnds);
  }
  std::vector<std::pair<TIPv4, std::uint32_t>> AllStarts;
  for (const auto& E : Events)
    if (E.Kind == TEvent::Start)
      AllStarts.emplace_back(E.Address, E.Count);
  EXPECT_EQ(AllStarts, Shares); // every share, in the split's order
  EXPECT_EQ(Started.size(), 46u);
  EXPECT_EQ(Started.front(), std::make_pair(IP("192.168.0.1"), 0u));
  EXPECT_EQ(Results.size(), 254u);
}

TEST_F(ScanThreadTest, OneAddressAndTheLastAddressOfTheSpace)
{
  Manager.StartScanThread(IP("10.0.0.9"), 1);
  Manager.StartScanThread(IP("255.255.255.254"), 2);
  WaitIdle();
  EXPECT_EQ(Net->ArpRequests().size(), 3u);
  int Results = 0;
  for (const auto& E : Events)
    Results += E.Kind == TEvent::Result;
  EXPECT_EQ(Results, 3);
}

TEST_F(ScanThreadTest, UnsetNotificationsStillCountThreads)
{
  Manager.Unbind();
  Manager.StartScanThread(IP("10.0.0.1"), 3);
  // With no events to look at, the check that the active count is back to 0 is the one inside
  // WaitIdle.
  WaitIdle();
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(Net->ArpRequests().size(), 3u);
}

TEST_F(ScanThreadTest, AThrowingResultHandlerStillEndsTheThread)
{
  // It throws at the first result, which comes even though no host was added, and records nothing.
  // That leaves just the start and the end in Events.
  const TScanResultEvent Throwing = [](TScanThreadManager*, TIPv4, const std::string&, const std::string&) {
    throw std::runtime_error("handler failed");
  };
  Manager.Bind(Throwing, RecordStart, RecordEnd);
  Manager.StartScanThread(IP("10.0.0.1"), 5);
  WaitIdle(); // ActiveThreads back to 0
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[1].Kind, TEvent::End);
  EXPECT_EQ(Net->ArpRequests().size(), 1u); // the walk stopped at the error
}

TEST_F(ScanThreadTest, AThreadThatCannotBeCreatedLeavesNoTrace)
{
  vireloc::testsupport::FailNextThreadCreations(1);
  EXPECT_THROW(Manager.StartScanThread(IP("10.0.0.1"), 3), std::system_error);
  EXPECT_EQ(Manager.ActiveThreadsNow(), 0); // also shows the lock was released
  EXPECT_TRUE(Events.empty());

  // A split stops at the failing share; the shares before it run on.
  vireloc::testsupport::FailNextThreadCreations(0);
  Net->AddHost(IP("192.168.0.2"), TFakeHost{{1, 2, 3, 4, 5, 6}, "a", 0ms});
  int Started = 0;
  const TScanRangeEvent FailThird = [&](TScanThreadManager*, TIPv4, std::uint32_t) {
    if (++Started == 2)
      vireloc::testsupport::FailNextThreadCreations(1);
  };
  Manager.Bind(RecordResult, FailThird, RecordEnd);
  EXPECT_THROW(ExploreNet(IP("192.168.0.1"), IP("255.255.255.0"), 4), std::system_error);
  WaitIdle();
  EXPECT_EQ(Started, 2);
  int Ends = 0, Results = 0;
  for (const auto& E : Events) {
    Ends += E.Kind == TEvent::End;
    Results += E.Kind == TEvent::Result;
  }
  EXPECT_EQ(Ends, 2);
  EXPECT_EQ(Results, 127);
  vireloc::testsupport::FailNextThreadCreations(0);
}

TEST_F(ScanThreadTest, ManyThreadsReportEveryAddressOnceInOrderPerThread)
{
  // A /20 with named, unnamed and slow hosts, split among 64 threads.
  const TIPv4 Base = IP("10.20.0.0");
  for (TIPv4 Offset = 1; Offset < 4094; Offset += 3) {
    const auto B = static_cast<std::uint8_t>(Offset & 0xFF);
    Net->AddHost(Base + Offset, TFakeHost{{2, 0, 0, 0, static_cast<std::uint8_t>(Offset >> 8), B},
                                          Offset % 2 ? "h" + std::to_string(Offset) : "",
                                          Offset % 97 == 0 ? 2ms : 0ms});
  }
  ExploreNet(Base + 77, IP("255.255.240.0"), 64);
  WaitIdle();

  std::map<TIPv4, int> Seen;
  std::map<TIPv4, TIPv4> LastOfShare; // share first address -> last result address
  std::vector<std::pair<TIPv4, std::uint32_t>> Open;
  int Starts = 0, Ends = 0;
  for (const auto& E : Events) {
    switch (E.Kind) {
    case TEvent::Start:
      ++Starts;
      Open.emplace_back(E.Address, E.Count);
      break;
    case TEvent::End:
      ++Ends;
      break;
    case TEvent::Result: {
      ++Seen[E.Address];
      // The result belongs to a share whose start came before it, and results
      // of one share ascend.
      bool Owned = false;
      for (const auto& [First, Count] : Open)
        if (E.Address >= First && E.Address - First < Count) {
          Owned = true;
          auto [It, New] = LastOfShare.try_emplace(First, E.Address);
          if (!New) {
            EXPECT_GT(E.Address, It->second);
            It->second = E.Address;
          }
        }
      EXPECT_TRUE(Owned) << ShortIPToString(E.Address);
      const TIPv4 Offset = E.Address - Base;
      EXPECT_EQ(E.Mac.empty(), (Offset - 1) % 3 != 0);
      break;
    }
    }
  }
  EXPECT_EQ(Starts, 64);
  EXPECT_EQ(Ends, 64);
  EXPECT_EQ(Seen.size(), 4094u);
  for (const auto& [Address, Times] : Seen)
    EXPECT_EQ(Times, 1) << ShortIPToString(Address);
  EXPECT_EQ(Seen.begin()->first, Base + 1);
  EXPECT_EQ(Seen.rbegin()->first, Base + 4094);
}

namespace {

// Every address on the simulated link, asked from 10.77.0.254.
class TOnLink final : public vireloc::platform::TArpRouter {
public:
  vireloc::platform::TArpRoute Classify(TIPv4 A) override
  {
    return {vireloc::platform::TArpRoute::OnLink, {}, {3, A, 0x0A4D00FE, {0x02, 0, 0, 0, 0, 0xFE}}};
  }
};

// The engine, telling when an address is first handed to it.
class TStartSeen final : public vireloc::platform::TArpMechanism {
public:
  explicit TStartSeen(std::unique_ptr<vireloc::platform::TArpMechanism> M) : Inner(std::move(M)) {}
  bool Ask(const vireloc::platform::TArpTarget& T, TMacBytes& Mac) override
  {
    Note(T.Address);
    return Inner->Ask(T, Mac);
  }
  std::unique_ptr<vireloc::platform::TArpHold> StartAhead(const vireloc::platform::TArpTarget& T) override
  {
    Note(T.Address);
    return Inner->StartAhead(T);
  }
  std::unique_ptr<vireloc::platform::TArpHold> StartOnceMore(const vireloc::platform::TArpTarget& T,
                                                             std::chrono::milliseconds Patience) override
  {
    return Inner->StartOnceMore(T, Patience);
  }
  std::size_t AheadLimit() const override { return Inner->AheadLimit(); }
  void SetAnswerSink(vireloc::platform::TArpAnswerSink Sink) override { Inner->SetAnswerSink(std::move(Sink)); }
  std::chrono::milliseconds LateWindow() const override { return Inner->LateWindow(); }
  bool AwaitStart(TIPv4 A)
  {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, 30s, [&] { return Started.count(A) > 0; });
  }

private:
  void Note(TIPv4 A)
  {
    {
      std::lock_guard Guard(Lock);
      Started.insert(A);
    }
    Changed.notify_all();
  }
  std::unique_ptr<vireloc::platform::TArpMechanism> Inner;
  std::mutex Lock;
  std::condition_variable Changed;
  std::set<TIPv4> Started;
};

} // namespace

TEST_F(ScanThreadTest, ALateAnswerIsReportedOnceAndTheSilentGetOneMoreRequest)
{
  using namespace vireloc::platform;
  const TIPv4 Base = IP("10.77.0.0");
  const TMacBytes Mac{0x02, 0x4C, 0x41, 0x54, 0x45, 0x01};
  struct TCase {
    const char* What;
    bool Late; // a host answers after its silence, while later ones wait
    bool Expected; // late answers expected from the start (--wait-late)
  };
  for (const TCase& C : {TCase{"late answers", true, false}, TCase{"none late", false, false},
                         TCase{"none late before the end, but expected", false, true}}) {
    SCOPED_TRACE(C.What);
    const bool Late = C.Late, Again = C.Late || C.Expected;
    // Installed services are never destroyed: their engine's link must live as long.
    TFakeArpLink& Link = *new TFakeArpLink;
    Link.Run();
    auto Engine = std::make_unique<TArpRequestEngine>(Link.MakeTransport(), TArpTiming{}, Link.MakeWait());
    InstallArpService(std::make_shared<TRoutedArpService>(std::make_unique<TOnLink>(), std::move(Engine)));
    Net->AddHost(Base + 9, TFakeHost{{}, "lent", 0ms}); // names only
    Link.AddHost(Base + 2, Mac, AnswersAlways());
    if (Late)
      Link.AddHost(Base + 9, Mac, AnswersOnly(1, 1100ms)); // after its silence, while later ones wait
    // Only to one more request, within its shortest wait.
    Link.AddHost(Base + 40, Mac, AnswersOnlyAfter(1500ms, 400ms));
    ArpService().ExpectLate(C.Expected);
    Events.clear();
    Manager.StartScanThread(Base + 1, 300);
    WaitIdle();

    std::map<TIPv4, const TEvent*> Results;
    for (const TEvent& E : Events) {
      if (E.Kind == TEvent::Result) {
        EXPECT_TRUE(Results.emplace(E.Address, &E).second) << ShortIPToString(E.Address);
      }
    }
    EXPECT_EQ(Results.size(), 300u);
    ASSERT_EQ(Events.back().Kind, TEvent::End); // after every result
    EXPECT_EQ(Results.at(Base + 2)->Mac, "02-4C-41-54-45-01");
    EXPECT_EQ(Results.at(Base + 9)->Mac, Late ? "02-4C-41-54-45-01" : "");
    EXPECT_EQ(Results.at(Base + 9)->Name, Late ? "lent" : "");
    EXPECT_EQ(Results.at(Base + 40)->Mac, Again ? "02-4C-41-54-45-01" : "");
    // One more request, after the silence, for each silent one only when late
    // answers came or were expected; none for those that answered.
    const auto AskedAgain = [&](TIPv4 A) {
      const auto At = Link.SendsTo(A);
      return At.size() >= 2 && At.back() - At[At.size() - 2] >= TArpTiming{}.Wait;
    };
    EXPECT_EQ(AskedAgain(Base + 100), Again);
    EXPECT_EQ(AskedAgain(Base + 300), Again);
    EXPECT_EQ(AskedAgain(Base + 9), !Late && Again); // silent only where it is no host
    EXPECT_EQ(Link.SendsTo(Base + 2).size(), 1u);
  }
}

// A thread that ends its walk early keeps its silent addresses while another
// thread of the scan still walks: a late answer that comes meanwhile is its result.
TEST_F(ScanThreadTest, AThreadThatEndsEarlyTakesALateAnswerThatComesWhileOthersWalk)
{
  using namespace vireloc::platform;
  const TIPv4 Base = IP("10.77.0.0");
  const TMacBytes Mac{0x02, 0x4C, 0x41, 0x54, 0x45, 0x02};
  TFakeArpLink& Link = *new TFakeArpLink; // outlives the installed service; held until both threads walk
  auto Engine = std::make_unique<TStartSeen>(
      std::make_unique<TArpRequestEngine>(Link.MakeTransport(), TArpTiming{}, Link.MakeWait()));
  TStartSeen* Seen = Engine.get();
  InstallArpService(std::make_shared<TRoutedArpService>(std::make_unique<TOnLink>(), std::move(Engine)));
  Link.AddHost(Base + 1, Mac, AnswersOnly(1, 1100ms)); // after its silence at 1 s
  Manager.StartScanThread(Base + 1, 2); // over long before the other
  Manager.StartScanThread(Base + 10, 400);
  ASSERT_TRUE(Seen->AwaitStart(Base + 10));
  Link.Run();
  WaitIdle();
  std::map<TIPv4, std::string> Results;
  for (const TEvent& E : Events) {
    if (E.Kind == TEvent::Result) {
      EXPECT_TRUE(Results.emplace(E.Address, E.Mac).second) << ShortIPToString(E.Address);
    }
  }
  EXPECT_EQ(Results.size(), 402u);
  EXPECT_EQ(Results.at(Base + 1), "02-4C-41-54-45-02");
  EXPECT_EQ(Results.at(Base + 2), "");
}
