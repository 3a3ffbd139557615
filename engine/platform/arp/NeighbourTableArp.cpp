#include "platform/arp/NeighbourTableArp.h"

#include <algorithm>
#include <thread>

namespace vireloc::platform {
namespace {

constexpr auto CheckInterval = std::chrono::milliseconds(500);
// How long past its deadline a resolution waits for a read of a table that does not read.
constexpr auto UnreadLimit = std::chrono::seconds(5);
// How often the table's fill is read while resolutions are opened.
constexpr auto StateInterval = std::chrono::milliseconds(100);

// How many resolutions may be open with the table at R, Open of them ours and in the table.
int OpenLimitFor(const TNeighbourRoom& R, int Open)
{
  const std::int64_t Others = R.OpenCounted ? std::max<std::int64_t>(0, R.Entries - Open) : R.Entries;
  return static_cast<int>(std::clamp<std::int64_t>(R.Room - Others, 0, 1 << 20));
}

} // namespace

TNeighbourTableArp::TNeighbourTableArp(std::unique_ptr<TNeighbourTable> S) : Source(std::move(S))
{
  Source->Watch([this](const TArpKey& Key, const TNeighbourEntry& Entry) { Seen(Key, Entry); });
}

TNeighbourTableArp::~TNeighbourTableArp() { Ahead.Stop(); }

void TNeighbourTableArp::Seen(const TArpKey& Key, const TNeighbourEntry& Entry)
{
  Table.Poke(Key);
  // An entry that changed its MAC: another host answered for the address.
  std::lock_guard Guard(SinkLock);
  if (Entry.State == TNeighbourEntry::Answered && Sink)
    Sink(Key.Address, Entry.Mac);
}

std::size_t TNeighbourTableArp::AheadLimit() const
{
  // As many as the workers: how many of them resolve at once is EnterSlot's.
  return AheadWorkers;
}

std::unique_ptr<TArpHold> TNeighbourTableArp::StartAhead(const TArpTarget& Target)
{
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    // A worker completes it (or finds it abandoned), so this hold may go first.
    if (Ticket.IsFirst()) {
      if (!Ahead.Post([this, Target](bool Cancelled) { ResolveAhead(Target, Cancelled); }))
        return nullptr;
      Table.Handover(Ticket);
    }
    return std::make_unique<TTicketHold>(Table, std::move(Ticket));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TNeighbourTableArp::ResolveAhead(const TArpTarget& Target, bool Cancelled)
{
  try {
    if (Cancelled) {
      Table.Complete({Target.IfIndex, Target.Address}, std::nullopt);
      return;
    }
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst())
      return; // nobody holds it any more: not needed
    Resolve(Target, Ticket);
  } catch (const std::exception&) {
    Table.Complete({Target.IfIndex, Target.Address}, std::nullopt);
  }
}

TSendPacer& TNeighbourTableArp::PacerFor(int IfIndex, const TNeighbourTiming& Timing)
{
  std::lock_guard Guard(PacersLock);
  auto& P = Pacers[IfIndex];
  if (!P) // each resolution may cost the system Solicit requests
    P = std::make_unique<TSendPacer>(std::chrono::microseconds(1'000'000 / RequestsPerSecond) * Timing.Solicit);
  return *P;
}

int TNeighbourTableArp::OpenLimit(std::unique_lock<std::mutex>& Guard, int IfIndex)
{
  const auto Now = TClock::now();
  if (Reading || Now - StateRead < StateInterval)
    return SlotLimit;
  Reading = true;
  const int Open = SlotsInTable;
  Guard.unlock();
  const int Limit = OpenLimitFor(Source->Room(IfIndex), Open);
  Guard.lock();
  Reading = false;
  StateRead = TClock::now();
  SlotLimit = Limit;
  SlotFree.notify_all(); // the limit may have grown
  return SlotLimit;
}

void TNeighbourTableArp::EnterSlot(int IfIndex)
{
  std::unique_lock Guard(SlotsLock);
  // A full table is waited out: the system's own collection or others free
  // entries, and the fill is read again every StateInterval.
  while (SlotsUsed >= OpenLimit(Guard, IfIndex))
    SlotFree.wait_for(Guard, StateInterval);
  ++SlotsUsed;
}

void TNeighbourTableArp::InTable()
{
  std::lock_guard Guard(SlotsLock);
  ++SlotsInTable;
}

void TNeighbourTableArp::LeaveSlot(bool WasInTable)
{
  {
    std::lock_guard Guard(SlotsLock);
    --SlotsUsed;
    if (WasInTable)
      --SlotsInTable;
  }
  SlotFree.notify_one();
}

void TNeighbourTableArp::SetAnswerSink(TArpAnswerSink NewOne)
{
  std::lock_guard Guard(SinkLock);
  Sink = std::move(NewOne);
}

bool TNeighbourTableArp::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst())
      Resolve(Target, Ticket);
    const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + std::chrono::seconds(30));
    if (!Answer)
      return false;
    Mac = *Answer;
    return true;
  } catch (const std::exception&) {
    return false; // the table cannot be read: nothing can be learnt
  }
}

// Run by the first asker of a target; always completes the request.
bool TNeighbourTableArp::Resolve(const TArpTarget& Target, TArpRequestTable::TTicket& Ticket)
{
  const TArpKey Key = Ticket.Key();
  auto Entry = Source->Lookup(Key);
  if (Entry && Entry->State == TNeighbourEntry::Answered)
    return Table.Complete(Key, Entry->Mac);

  const TNeighbourTiming Timing = Source->Timing(Target.IfIndex);
  TSendPacer& Pacer = PacerFor(Target.IfIndex, Timing);
  // Only a resolution that makes a new entry grows the table: one whose
  // address already has an entry (failed in an earlier scan…) needs no slot.
  const bool Grows = !Entry;
  if (Grows)
    EnterSlot(Target.IfIndex);
  struct TSlotGuard {
    TNeighbourTableArp* Self;
    bool Entered;
    bool InTable = false;
    ~TSlotGuard()
    {
      if (Entered)
        Self->LeaveSlot(InTable);
    }
  } SlotGuard{this, Grows};

  std::this_thread::sleep_until(Pacer.Reserve(TClock::now()));
  bool Triggered = Source->Trigger(Target);
  const auto Counted = [&] { // the system made our entry: counted as ours from now on
    if (Triggered && SlotGuard.Entered && !SlotGuard.InTable) {
      SlotGuard.InTable = true;
      InTable();
    }
  };
  Counted();
  const auto Start = TClock::now();
  // The system declares failure after Solicit requests Retrans apart; allow a
  // margin for a late answer. Silence needs a read of the table made after
  // that (a slow table's last read may predate the answer), or, for a table
  // that cannot be read, UnreadLimit more.
  const auto GivesUp = Start + Timing.Retrans * Timing.Solicit;
  const auto Deadline = GivesUp + CheckInterval;
  for (;;) {
    const auto Now = TClock::now();
    if (Now >= Deadline + UnreadLimit || (Now >= Deadline && Source->ReadSince(GivesUp)))
      return Table.Complete(Key, std::nullopt);
    const auto Until = Now < Deadline ? std::min(Deadline, Now + CheckInterval) : Now + CheckInterval;
    if (Table.Wait(Ticket, Until) == TArpRequestTable::EWake::Done)
      return false; // completed elsewhere
    Entry = Source->Lookup(Key);
    if (Entry && Entry->State == TNeighbourEntry::Answered)
      return Table.Complete(Key, Entry->Mac);
    // Read after our datagram, which started a new resolution: failed now is its outcome.
    if (Triggered && Entry && Entry->State == TNeighbourEntry::Failed && Entry->ReadAt >= Start)
      return Table.Complete(Key, std::nullopt);
    if (!Triggered) { // the system refused it (full table?): try again, paced
      std::this_thread::sleep_until(Pacer.Reserve(TClock::now()));
      Triggered = Source->Trigger(Target);
      Counted();
    }
  }
}

} // namespace vireloc::platform
