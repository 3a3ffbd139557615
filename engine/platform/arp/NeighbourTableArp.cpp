#include "platform/arp/NeighbourTableArp.h"

#include <algorithm>
#include <thread>

namespace vireloc::platform {
namespace {

// How many resolutions may be open with the table at R, Open of them ours and in the table.
int OpenLimitFor(const TNeighbourRoom& R, int Open)
{
  const std::int64_t Others = R.OpenCounted ? std::max<std::int64_t>(0, R.Entries - Open) : R.Entries;
  return static_cast<int>(std::clamp<std::int64_t>(R.Room - Others, 0, 1 << 20));
}

} // namespace

// One resolution past its datagram. Leaves its slot (if it took one) when the
// last of its owners drops it.
struct TNeighbourTableArp::TResolution {
  TNeighbourTableArp* Self = nullptr;
  TArpTarget Target;
  TArpKey Key;
  TNeighbourTiming Timing;
  TSendPacer* Pacer = nullptr;
  TClock::time_point Start{}; // of the datagram
  TClock::time_point GivesUp{}; // when the system gives up
  TClock::time_point Deadline{}; // from which a read after GivesUp settles it
  bool Triggered = false;
  bool Entered = false; // holds a slot
  bool Counted = false; // counted in the table's fill as ours

  TResolution() = default;
  TResolution(const TResolution&) = delete;
  TResolution& operator=(const TResolution&) = delete;
  ~TResolution()
  {
    if (Entered)
      Self->LeaveSlot(Counted);
  }
  void Trigger() // paced
  {
    std::this_thread::sleep_until(Pacer->Reserve(TClock::now()));
    Triggered = Self->Source->Trigger(Target);
    if (Triggered && Entered && !Counted) { // the system made our entry: counted as ours from now on
      Counted = true;
      Self->InTable();
    }
  }
};

TNeighbourTableArp::TNeighbourTableArp(std::unique_ptr<TNeighbourTable> S, TNeighbourTableTimes T)
    : Times(T), Source(std::move(S))
{
  Source->WatchReads([this] {
    Table.PokeAll();
    WakeAhead();
  });
  Source->Watch([this](const TArpKey& Key, const TNeighbourEntry& Entry) { Seen(Key, Entry); });
}

TNeighbourTableArp::~TNeighbourTableArp()
{
  {
    std::lock_guard Guard(AheadLock);
    AheadStopping = true;
  }
  AheadWake.notify_all();
  if (AheadThread.joinable())
    AheadThread.join();
  for (const auto& R : Ahead) // their askers must not wait for them
    Table.Complete(R->Key, std::nullopt);
}

void TNeighbourTableArp::WakeAhead()
{
  {
    std::lock_guard Guard(AheadLock);
    AheadNews = true;
  }
  AheadWake.notify_all();
}

void TNeighbourTableArp::Seen(const TArpKey& Key, const TNeighbourEntry& Entry)
{
  Table.Poke(Key);
  WakeAhead();
  // An entry that changed its MAC: another host answered for the address.
  std::lock_guard Guard(SinkLock);
  if (Entry.State == TNeighbourEntry::Answered && Sink)
    Sink(Key.Address, Entry.Mac);
}

std::size_t TNeighbourTableArp::AheadLimit() const
{
  // How many of them resolve at once is EnterSlot's.
  return AheadOpen;
}

std::unique_ptr<TArpHold> TNeighbourTableArp::StartAhead(const TArpTarget& Target)
{
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst()) {
      auto R = Begin(Target, Ticket.Key());
      // The awaiting thread completes it (or finds it abandoned), so this hold may go first.
      if (R) {
        std::lock_guard Guard(AheadLock);
        if (AheadStopping)
          return nullptr;
        if (!AheadThread.joinable())
          AheadThread = std::thread([this] { AwaitAhead(); });
        Ahead.push_back(std::move(R));
        Table.Handover(Ticket);
      }
    }
    return std::make_unique<TTicketHold>(Table, std::move(Ticket));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TNeighbourTableArp::AwaitAhead()
{
  std::unique_lock Guard(AheadLock);
  while (!AheadStopping) {
    AheadWake.wait_for(Guard, Times.Check, [&] { return AheadStopping || AheadNews; });
    AheadNews = false;
    const auto Batch = Ahead;
    Guard.unlock();
    std::vector<const TResolution*> Ended;
    for (const auto& R : Batch) {
      try {
        if (Look(*R))
          Ended.push_back(R.get());
      } catch (const std::exception&) { // the table cannot be read: nothing can be learnt
        Table.Complete(R->Key, std::nullopt);
        Ended.push_back(R.get());
      }
    }
    Guard.lock();
    std::erase_if(Ahead, [&](const auto& R) { return std::find(Ended.begin(), Ended.end(), R.get()) != Ended.end(); });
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
  if (Reading || Now - StateRead < Times.State)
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
  // entries, and the fill is read again every State interval.
  while (SlotsUsed >= OpenLimit(Guard, IfIndex))
    SlotFree.wait_for(Guard, Times.State);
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
void TNeighbourTableArp::Resolve(const TArpTarget& Target, TArpRequestTable::TTicket& Ticket)
{
  if (const auto R = Begin(Target, Ticket.Key()))
    Await(*R, Ticket);
}

std::shared_ptr<TNeighbourTableArp::TResolution> TNeighbourTableArp::Begin(const TArpTarget& Target, const TArpKey& Key)
{
  const auto Entry = Source->Lookup(Key);
  if (Entry && Entry->State == TNeighbourEntry::Answered) {
    Table.Complete(Key, Entry->Mac);
    return nullptr;
  }
  auto R = std::make_shared<TResolution>();
  R->Self = this;
  R->Target = Target;
  R->Key = Key;
  R->Timing = Source->Timing(Target.IfIndex);
  R->Pacer = &PacerFor(Target.IfIndex, R->Timing);
  // Only a resolution that makes a new entry grows the table: one whose
  // address already has an entry (failed in an earlier scan…) needs no slot.
  if (!Entry) {
    EnterSlot(Target.IfIndex);
    R->Entered = true;
  }
  R->Trigger();
  // The system declares failure after Solicit requests Retrans apart; a
  // margin allows for a late answer. Silence needs a read of the table made
  // after that: a slow table's last read may predate the answer.
  R->Start = TClock::now();
  R->GivesUp = R->Start + R->Timing.Retrans * R->Timing.Solicit;
  R->Deadline = R->GivesUp + Times.Check;
  return R;
}

void TNeighbourTableArp::Await(TResolution& R, TArpRequestTable::TTicket& Ticket)
{
  while (!Look(R)) {
    const auto Now = TClock::now();
    Table.Wait(Ticket, Now < R.Deadline ? std::min(R.Deadline, Now + Times.Check) : Now + Times.Check);
  }
}

bool TNeighbourTableArp::Look(TResolution& R)
{
  if (!Table.IsOpen(R.Key))
    return true; // completed elsewhere, or nobody waits for it any more
  // Whether there is a read made after the system gave up is asked before
  // the lookup that decides, so that a read ending in between is never taken
  // for one that showed no answer.
  const auto Now = TClock::now();
  const bool Settled = Now >= R.Deadline && (Now >= R.Deadline + Times.Unread || Source->ReadSince(R.GivesUp));
  const auto Entry = Source->Lookup(R.Key);
  if (Entry && Entry->State == TNeighbourEntry::Answered) {
    Table.Complete(R.Key, Entry->Mac);
    return true;
  }
  // Read after our datagram, which started a new resolution: failed now is its outcome.
  if (Settled || (R.Triggered && Entry && Entry->State == TNeighbourEntry::Failed && Entry->ReadAt >= R.Start)) {
    Table.Complete(R.Key, std::nullopt);
    return true;
  }
  if (!R.Triggered) // the system refused it (full table?): try again, paced
    R.Trigger();
  return false;
}

} // namespace vireloc::platform
