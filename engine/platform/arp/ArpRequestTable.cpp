/*
 * Shares one map entry among the threads that join the same key, with one mutex over the map and
 * the entries' state. Join counts a ticket in, Complete stores the outcome and wakes the waiters,
 * and Leave counts the ticket out. A finished entry stays until its last ticket goes, so a late
 * joiner gets the stored outcome at once instead of starting a new request.
 */
#include "platform/arp/ArpRequestTable.h"

namespace vireloc::platform {

TArpRequestTable::TTicket::~TTicket()
{
  // A moved-from ticket keeps its Table pointer but has an empty Entry, so only the final owner
  // leaves.
  if (Table != nullptr && Entry)
    Table->Leave(EntryKey, Entry, First);
}

TArpRequestTable::TTicket TArpRequestTable::Join(const TArpKey& Key)
{
  std::lock_guard Guard(Lock);
  auto& Slot = Entries[Key];
  const bool First = !Slot;
  if (First)
    Slot = std::make_shared<TEntry>();
  ++Slot->Waiters;
  TTicket T(*this, Key, Slot, First);
  // Pokes made before joining must not wake this ticket.
  T.SeenPokes = Slot->Pokes;
  return T;
}

bool TArpRequestTable::Complete(const TArpKey& Key, const std::optional<TMacBytes>& Mac)
{
  std::lock_guard Guard(Lock);
  const auto It = Entries.find(Key);
  if (It == Entries.end() || It->second->Done)
    return false;
  It->second->Done = true;
  It->second->Mac = Mac;
  It->second->Changed.notify_all();
  return true;
}

void TArpRequestTable::Poke(const TArpKey& Key)
{
  std::lock_guard Guard(Lock);
  const auto It = Entries.find(Key);
  if (It == Entries.end() || It->second->Done)
    return;
  ++It->second->Pokes;
  It->second->Changed.notify_all();
}

void TArpRequestTable::PokeAll()
{
  std::lock_guard Guard(Lock);
  for (auto& [Key, Entry] : Entries)
    if (!Entry->Done) {
      ++Entry->Pokes;
      Entry->Changed.notify_all();
    }
}

bool TArpRequestTable::IsOpen(const TArpKey& Key) const
{
  std::lock_guard Guard(Lock);
  const auto It = Entries.find(Key);
  return It != Entries.end() && !It->second->Done;
}

TArpRequestTable::EWake TArpRequestTable::Wait(TTicket& Ticket, TClock::time_point Until)
{
  std::unique_lock Guard(Lock);
  TEntry& E = *Ticket.Entry;
  const bool Woken = E.Changed.wait_until(Guard, Until, [&] { return E.Done || E.Pokes != Ticket.SeenPokes; });
  // Pokes merge: with 2 seen and 4 counted, one Wait returns Poked and the next blocks.
  Ticket.SeenPokes = E.Pokes;
  if (E.Done)
    return EWake::Done;
  return Woken ? EWake::Poked : EWake::Timeout;
}

bool TArpRequestTable::IsDone(const TTicket& Ticket) const
{
  std::lock_guard Guard(Lock);
  return Ticket.Entry->Done;
}

std::optional<TMacBytes> TArpRequestTable::Outcome(const TTicket& Ticket) const
{
  std::lock_guard Guard(Lock);
  // None means silent or still open; IsDone tells them apart.
  return Ticket.Entry->Done ? Ticket.Entry->Mac : std::nullopt;
}

std::optional<TMacBytes> TArpRequestTable::AwaitOutcome(TTicket& Ticket, TClock::time_point Limit)
{
  while (Wait(Ticket, Limit) != EWake::Done)
    if (TClock::now() >= Limit)
      return std::nullopt;
  return Outcome(Ticket);
}

void TArpRequestTable::Leave(const TArpKey& Key, const std::shared_ptr<TEntry>& Entry, bool First)
{
  std::lock_guard Guard(Lock);
  // Mac is still empty here, so the other waiters read silence.
  if (First && !Entry->Done) {
    Entry->Done = true;
    Entry->Changed.notify_all();
  }
  if (--Entry->Waiters == 0) {
    const auto It = Entries.find(Key);
    if (It != Entries.end() && It->second == Entry)
      Entries.erase(It);
  }
}

} // namespace vireloc::platform
