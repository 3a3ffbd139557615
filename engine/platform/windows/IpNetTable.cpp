/*
 * One reader thread copies the system's neighbour table into Entries, and lookups answer from that
 * copy under Lock. Lookup, ReadSince and Room each renew a demand that keeps the reader going for
 * another second; without it the reader sleeps on Wake. Table reads and the Seen and ReadEnded
 * callbacks run with Lock released, so a slow read does not hold up lookups. WatchReads has to
 * come before Watch, because the reader uses ReadEnded without Lock.
 */
#include "platform/windows/IpNetTable.h"

#include <winsock2.h>
#include <netioapi.h>

#include <algorithm>

namespace vireloc::platform {
namespace {

// Reads go on this long after the last lookup: a resolution looks at least every half second.
constexpr auto DemandWindow = std::chrono::seconds(1);

// ReadAt is left out: it changes with each read, so comparing it would report unchanged entries as
// changed.
bool SameEntry(const TNeighbourEntry& A, const TNeighbourEntry& B) { return A.State == B.State && A.Mac == B.Mac; }

} // namespace

TNeighbourEntry EntryOfRow(const TIpNetRow& Row)
{
  TNeighbourEntry E;
  switch (Row.State) {
  case NlnsReachable:
  case NlnsStale:
  case NlnsDelay:
  case NlnsProbe:
  case NlnsPermanent:
    if (Row.MacLength == 6 &&
        std::any_of(Row.Mac.begin(), Row.Mac.begin() + 6, [](std::uint8_t B) { return B != 0; })) {
      E.State = TNeighbourEntry::Answered;
      std::copy_n(Row.Mac.begin(), 6, E.Mac.begin());
    }
    break;
  case NlnsUnreachable:
    E.State = TNeighbourEntry::Failed;
    break;
  default:
    break;
  }
  return E;
}

TIpNetTable::TIpNetTable(TIpNetApi A, std::chrono::milliseconds S) : Api(std::move(A)), Spacing(S) {}

TIpNetTable::~TIpNetTable()
{
  {
    // Set under Lock so that the reader cannot miss it between testing its condition and going to
    // sleep. A table read already running is waited out by the join.
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Wake.notify_all();
  FirstReadDone.notify_all();
  if (Reader.joinable())
    Reader.join();
}

void TIpNetTable::Watch(TSeen Seen)
{
  std::lock_guard Guard(Lock);
  // A second call changes nothing: the running reader keeps the Seen it was started with.
  if (!Reader.joinable())
    Reader = std::thread([this, Seen = std::move(Seen)] { Read(Seen); });
}

void TIpNetTable::Demand()
{
  // Only a demand after an idle second has a sleeping reader to wake. Lookups at 0 and 400 ms
  // notify once, and the second keeps reads going until 1400 ms.
  const bool Idle = TClock::now() - LastDemand >= DemandWindow;
  LastDemand = TClock::now();
  if (Idle)
    Wake.notify_all();
}

void TIpNetTable::Read(const TSeen& Seen)
{
  std::unique_lock Guard(Lock);
  for (;;) {
    Wake.wait(Guard, [&] { return Stopping || TClock::now() - LastDemand < DemandWindow; });
    if (Stopping)
      return;
    Guard.unlock();
    // Stamped with the read's start: what it shows may predate a datagram sent while it ran.
    const auto ReadAt = TClock::now();
    const auto Rows = Api.ReadTable();
    const auto Took = TClock::now() - ReadAt;
    std::vector<std::pair<TArpKey, TNeighbourEntry>> Changed;
    Guard.lock();
    if (Rows) {
      // Built afresh, so entries the system has dropped vanish at the swap; Seen is not told of
      // them.
      std::map<TArpKey, TNeighbourEntry> Now;
      for (const TIpNetRow& Row : *Rows) {
        TNeighbourEntry E = EntryOfRow(Row);
        E.ReadAt = ReadAt;
        const TArpKey Key{Row.IfIndex, Row.Address};
        const auto Was = Entries.find(Key);
        if (Was == Entries.end() || !SameEntry(Was->second, E))
          Changed.emplace_back(Key, E);
        Now.emplace(Key, E);
      }
      Entries.swap(Now);
      LastRead = ReadAt;
      FailingSince.reset();
    } else if (!FailingSince) {
      // Keeps the start of the first failure in a row, from which ReadSince measures
      // UnreadableAfter.
      FailingSince = ReadAt;
    }
    if (!Tried) {
      Tried = true;
      FirstReadDone.notify_all();
    }
    Guard.unlock();
    for (const auto& [Key, E] : Changed)
      Seen(Key, E);
    if (ReadEnded)
      ReadEnded();
    // New demand does not shorten this pause, only Stopping does. With 200 ms spacing, a 1 s read
    // is followed by 500 ms, a 100 ms read by 200 ms.
    Guard.lock();
    // Spaced, never spun: a slow read is followed by a pause of half its length.
    Wake.wait_for(Guard, std::max<TClock::duration>(Spacing, Took / 2), [&] { return Stopping; });
    if (Stopping)
      return;
  }
}

std::optional<TNeighbourEntry> TIpNetTable::Lookup(const TArpKey& Key)
{
  std::unique_lock Guard(Lock);
  Demand();
  // An entry already in the table needs no datagram: the first read is waited for.
  if (!Tried && Reader.joinable())
    FirstReadDone.wait_for(Guard, std::chrono::seconds(5), [&] { return Tried || Stopping; });
  const auto It = Entries.find(Key);
  if (It == Entries.end())
    return std::nullopt;
  return It->second;
}

bool TIpNetTable::ReadSince(TClock::time_point Since)
{
  std::lock_guard Guard(Lock);
  Demand();
  // LastRead is a start time: a read begun at 10.0 s and ended at 10.6 s does not satisfy a Since
  // of 10.2 s.
  return (LastRead && *LastRead >= Since) || (FailingSince && TClock::now() - *FailingSince >= UnreadableAfter);
}

void TIpNetTable::WatchReads(std::function<void()> Ended)
{
  std::lock_guard Guard(Lock);
  if (!Reader.joinable())
    ReadEnded = std::move(Ended);
}

bool TIpNetTable::Trigger(const TArpTarget& Target) { return Api.SendDatagram(Target.Address); }

TNeighbourTiming TIpNetTable::Timing(int IfIndex)
{
  TNeighbourTiming T;
  T.Solicit = Solicitations;
  // Without a reported time the default Retrans stands; a reported 1 ms is raised to 10 ms.
  if (const auto Retrans = Api.RetransmitTime ? Api.RetransmitTime(IfIndex) : std::nullopt)
    T.Retrans = std::max(*Retrans, std::chrono::milliseconds(10));
  return T;
}

TNeighbourRoom TIpNetTable::Room(int IfIndex)
{
  std::lock_guard Guard(Lock);
  Demand();
  std::int64_t Held = 0;
  for (const auto& [Key, E] : Entries)
    Held += (Key.IfIndex == IfIndex && E.State == TNeighbourEntry::Answered) ? 1 : 0;
  return {Held, CacheLimit, false};
}

} // namespace vireloc::platform
