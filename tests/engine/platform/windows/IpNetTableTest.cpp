// The neighbour-table mechanism over Windows' table, through its seam: a fake
// stack that resolves as Windows documents (Incomplete, then Unreachable after
// its retransmits, or Reachable with the host's MAC), and one that lists
// entries as Wine does (every entry Reachable, a failed one with a zero MAC).
#include "platform/arp/NeighbourTableArp.h"
#include "platform/windows/IpNetTable.h"

#include <winsock2.h>
#include <netioapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

using TClock = std::chrono::steady_clock;
constexpr TIPv4 Net = 0x0A000100; // 10.0.1.0
constexpr int If = 7;
constexpr auto Retrans = 20ms; // the fake interface's retransmit time

TMacBytes MacOf(TIPv4 A) { return {0x02, 0x00, 0x5E, 0x00, 0x01, static_cast<std::uint8_t>(A)}; }

// A host's stack: a datagram to an address without an entry (or with a failed
// one) starts a resolution; a live host answers at once, a silent one turns
// Unreachable after 3 retransmits.
class TFakeStack {
public:
  enum class EListing { Windows, Wine };
  explicit TFakeStack(std::set<TIPv4> LiveHosts, EListing L = EListing::Windows)
      : Live(std::move(LiveHosts)), Listing(L)
  {}

  TIpNetApi Api()
  {
    return {[this] { return Read(); }, [this](TIPv4 A) { return Send(A); },
            [](int) { return std::optional<std::chrono::milliseconds>(Retrans); }};
  }

  std::optional<std::vector<TIpNetRow>> Read()
  {
    std::chrono::milliseconds Delay{0};
    {
      std::lock_guard Guard(Lock);
      if (++Reads == SlowRead)
        Delay = SlowReadLength;
    }
    std::this_thread::sleep_for(Delay); // a slow read shows the table as it ends
    std::lock_guard Guard(Lock);
    if (Failing)
      return std::nullopt;
    std::vector<TIpNetRow> Rows;
    const auto Now = TClock::now();
    for (const auto& [A, E] : Entries) {
      TIpNetRow R{If, A, NlnsIncomplete, {}, 0};
      if (E.Answered) {
        R.State = NlnsReachable;
        R.MacLength = 6;
        const TMacBytes M = MacOf(A);
        std::copy(M.begin(), M.end(), R.Mac.begin());
      } else if (Now - E.Since >= 3 * Retrans) {
        R.State = NlnsUnreachable;
      }
      if (Listing == EListing::Wine && R.State != NlnsReachable) { // Wine: Reachable, zero MAC
        R.State = NlnsReachable;
        R.MacLength = 6;
      }
      Rows.push_back(R);
    }
    return Rows;
  }

  bool Send(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    Sent.push_back(A);
    const auto It = Entries.find(A);
    const bool Failed = It != Entries.end() && !It->second.Answered && TClock::now() - It->second.Since >= 3 * Retrans;
    if (It == Entries.end() || Failed)
      Entries[A] = {TClock::now(), Live.count(A) > 0};
    long Resolving = 0;
    for (const auto& [Addr, E] : Entries)
      Resolving += (!E.Answered && TClock::now() - E.Since < 3 * Retrans) ? 1 : 0;
    MostResolving = std::max(MostResolving, Resolving);
    return true;
  }

  void AddOthers(TIPv4 A) // an entry of another program, with its MAC
  {
    std::lock_guard Guard(Lock);
    Entries[A] = {TClock::now(), true};
  }
  void Evict(TIPv4 A)
  {
    std::lock_guard Guard(Lock);
    Entries.erase(A);
  }

  struct TEntry {
    TClock::time_point Since; // of the last resolution
    bool Answered = false; // the host answered it
  };
  std::mutex Lock;
  const std::set<TIPv4> Live;
  const EListing Listing;
  std::map<TIPv4, TEntry> Entries;
  std::vector<TIPv4> Sent;
  long MostResolving = 0;
  int Reads = 0;
  bool Failing = false;
  int SlowRead = 0; // which read is slow (1 the first), none when 0
  std::chrono::milliseconds SlowReadLength{0};
};

TArpTarget Target(TIPv4 A) { return {If, A, 0, {}}; }

std::unique_ptr<TNeighbourTableArp> MechanismOver(TFakeStack& Stack)
{
  return std::make_unique<TNeighbourTableArp>(std::make_unique<TIpNetTable>(Stack.Api(), 5ms));
}

struct TOutcome {
  bool Answered;
  TMacBytes Mac;
};

TOutcome AskOne(TNeighbourTableArp& M, TIPv4 A)
{
  TMacBytes Mac{};
  const bool Answered = M.Ask(Target(A), Mac);
  return {Answered, Mac};
}

TEST(IpNetTableTest, RowStatesGiveAnswersOnlyWithANonZeroSixByteMac)
{
  const std::array<std::uint8_t, 32> Mac{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F};
  struct TCase {
    int State;
    std::array<std::uint8_t, 32> Bytes;
    unsigned Length;
    TNeighbourEntry::EState Gives;
  };
  const TCase Cases[] = {
      {NlnsReachable, Mac, 6, TNeighbourEntry::Answered}, {NlnsStale, Mac, 6, TNeighbourEntry::Answered},
      {NlnsDelay, Mac, 6, TNeighbourEntry::Answered},     {NlnsProbe, Mac, 6, TNeighbourEntry::Answered},
      {NlnsPermanent, Mac, 6, TNeighbourEntry::Answered}, {NlnsIncomplete, Mac, 6, TNeighbourEntry::Pending},
      {NlnsReachable, {}, 6, TNeighbourEntry::Pending}, // Wine's failed or unresolved entry
      {NlnsReachable, Mac, 0, TNeighbourEntry::Pending},  {NlnsReachable, Mac, 8, TNeighbourEntry::Pending},
      {NlnsUnreachable, {}, 0, TNeighbourEntry::Failed},  {NlnsUnreachable, Mac, 6, TNeighbourEntry::Failed},
  };
  for (const TCase& C : Cases) {
    const TNeighbourEntry E = EntryOfRow({If, Net + 1, C.State, C.Bytes, C.Length});
    EXPECT_EQ(E.State, C.Gives) << "state " << C.State << ", length " << C.Length;
    if (E.State == TNeighbourEntry::Answered) {
      EXPECT_EQ(E.Mac, (TMacBytes{0x00, 0x0C, 0x29, 0x3E, 0x5A, 0x7F}));
    }
  }
}

// Live hosts answer their MAC, silent ones end silent, on Windows' listing and on Wine's.
TEST(IpNetTableTest, AnswersAndSilenceOnWindowsAndWineListings)
{
  for (const auto Listing : {TFakeStack::EListing::Windows, TFakeStack::EListing::Wine}) {
    SCOPED_TRACE(Listing == TFakeStack::EListing::Wine ? "Wine" : "Windows");
    TFakeStack Stack({Net + 1, Net + 3}, Listing);
    auto M = MechanismOver(Stack);
    std::map<TIPv4, TIPv4> Seen; // answers told to the sink: address -> last octet
    std::mutex SeenLock;
    M->SetAnswerSink([&](TIPv4 A, const TMacBytes& Mac) {
      std::lock_guard Guard(SeenLock);
      Seen[A] = Mac[5];
    });
    std::vector<std::unique_ptr<TArpHold>> Holds;
    for (TIPv4 A = Net + 1; A <= Net + 4; ++A)
      Holds.push_back(M->StartAhead(Target(A)));
    for (TIPv4 A = Net + 1; A <= Net + 4; ++A) {
      const TOutcome O = AskOne(*M, A);
      const bool Live = A == Net + 1 || A == Net + 3;
      EXPECT_EQ(O.Answered, Live) << ShortIPToString(A);
      if (Live) {
        EXPECT_EQ(O.Mac, MacOf(A));
      }
    }
    std::lock_guard Guard(SeenLock);
    EXPECT_EQ(Seen, (std::map<TIPv4, TIPv4>{{Net + 1, 1}, {Net + 3, 3}}));
  }
}

// An entry evicted while it resolves, and a table that cannot be read, end
// silent when the time to silence has passed, never hang; reads that work
// again give answers again.
TEST(IpNetTableTest, EvictedEntriesAndUnreadableTableEndSilent)
{
  TFakeStack Stack({Net + 1});
  auto M = MechanismOver(Stack);
  {
    std::lock_guard Guard(Stack.Lock);
    Stack.Failing = true;
  }
  EXPECT_FALSE(AskOne(*M, Net + 1).Answered);
  {
    std::lock_guard Guard(Stack.Lock);
    Stack.Failing = false;
  }
  EXPECT_TRUE(AskOne(*M, Net + 1).Answered);

  std::atomic<bool> Done{false};
  std::thread Evictor([&] {
    while (!Done.load()) {
      Stack.Evict(Net + 2);
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_FALSE(AskOne(*M, Net + 2).Answered);
  Done.store(true);
  Evictor.join();
}

// A read that takes seconds (Wine's, under load) delays a live host's answer
// but never makes it silent: silence needs a read made after the system gave
// up, however long the reads before it take.
TEST(IpNetTableTest, SlowReadDelaysAnAnswerWithoutMakingItSilent)
{
  TFakeStack Stack({Net + 1});
  Stack.SlowRead = 2; // the read after the datagram, which the first lookup waits for
  Stack.SlowReadLength = 6s;
  auto M = MechanismOver(Stack);
  const TOutcome O = AskOne(*M, Net + 1);
  EXPECT_TRUE(O.Answered);
  EXPECT_EQ(O.Mac, MacOf(Net + 1));
}

// However many addresses are asked at once, the entries the scan opens
// without an answer, with the entries that hold one, stay within the cache's
// 256 entries of the interface.
TEST(IpNetTableTest, OpenResolutionsStayWithinTheCache)
{
  TFakeStack Stack({});
  for (TIPv4 A = 1; A <= 200; ++A)
    Stack.AddOthers(Net + 0x100 + A);
  auto M = MechanismOver(Stack);
  std::vector<std::unique_ptr<TArpHold>> Holds;
  for (TIPv4 A = 1; A <= 120; ++A)
    Holds.push_back(M->StartAhead(Target(Net + A)));
  for (TIPv4 A = 1; A <= 120; ++A)
    EXPECT_FALSE(AskOne(*M, Net + A).Answered);
  EXPECT_GT(Stack.MostResolving, 0);
  EXPECT_LE(Stack.MostResolving, TIpNetTable::CacheLimit - 200);
  EXPECT_EQ(Stack.Sent.size(), 120u);
}

// Reads come only while lookups do: an idle table is not read over and over.
TEST(IpNetTableTest, IdleTableIsNotRead)
{
  TFakeStack Stack({Net + 1});
  auto M = MechanismOver(Stack);
  EXPECT_TRUE(AskOne(*M, Net + 1).Answered);
  std::this_thread::sleep_for(1500ms); // past the reads' window
  int Before = 0;
  {
    std::lock_guard Guard(Stack.Lock);
    Before = Stack.Reads;
  }
  std::this_thread::sleep_for(300ms);
  std::lock_guard Guard(Stack.Lock);
  EXPECT_EQ(Stack.Reads, Before);
}

} // namespace
