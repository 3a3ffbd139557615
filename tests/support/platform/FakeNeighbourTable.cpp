/*
 * Keeps neighbour entries in a shared TState that the test fills and inspects while the mechanism
 * uses the table. Trigger records the address, marks its entry as resolving, then applies the
 * address's rule through Set, which stores the outcome and tells the watcher.
 */
#include "platform/FakeNeighbourTable.h"

#include <stdexcept>

namespace vireloc::platform {

void TFakeNeighbourTable::Set(TState& S, const TArpKey& Key, const TNeighbourEntry& Entry)
{
  // The watcher is copied under the lock and called without it, so it may call Lookup, which takes
  // the same lock.
  TSeen Seen;
  {
    std::lock_guard Guard(S.Lock);
    S.Entries[Key] = Entry;
    Seen = S.Seen;
  }
  if (Seen)
    Seen(Key, Entry);
}

void TFakeNeighbourTable::Watch(TSeen Seen)
{
  std::lock_guard Guard(State->Lock);
  State->Seen = std::move(Seen);
}

std::optional<TNeighbourEntry> TFakeNeighbourTable::Lookup(const TArpKey& Key)
{
  std::lock_guard Guard(State->Lock);
  if (State->FailReads)
    throw std::runtime_error("table unreadable");
  const auto It = State->Entries.find(Key);
  if (It == State->Entries.end())
    return std::nullopt;
  TNeighbourEntry E = It->second;
  // Stamped at each lookup, so an entry looks freshly read however long ago it was set.
  E.ReadAt = std::chrono::steady_clock::now();
  return E;
}

bool TFakeNeighbourTable::Trigger(const TArpTarget& Target)
{
  std::pair<EOutcome, TMacBytes> Rule{NothingYet, {}};
  {
    std::lock_guard Guard(State->Lock);
    // Recorded before the refusal, so refused triggers are seen by the test too.
    State->Triggered.push_back(Target.Address);
    if (State->RefuseTriggers)
      return false;
    if (const auto It = State->Rules.find(Target.Address); It != State->Rules.end())
      Rule = It->second;
    State->Entries[{Target.IfIndex, Target.Address}] = {}; // resolving
  }
  // Outside the locked block, since Set takes the lock itself.
  if (Rule.first == Answers)
    Set(*State, {Target.IfIndex, Target.Address}, {TNeighbourEntry::Answered, Rule.second, {}});
  else if (Rule.first == Fails)
    Set(*State, {Target.IfIndex, Target.Address}, {TNeighbourEntry::Failed, {}, {}});
  return true;
}

bool TFakeNeighbourTable::ReadSince(std::chrono::steady_clock::time_point)
{
  std::lock_guard Guard(State->Lock);
  ++State->ReadSinceCalls;
  State->ReadSinceAsked.notify_all();
  return State->ReadsCurrent;
}

TNeighbourTiming TFakeNeighbourTable::Timing(int)
{
  std::lock_guard Guard(State->Lock);
  return State->Timing;
}

TNeighbourRoom TFakeNeighbourTable::Room(int)
{
  std::lock_guard Guard(State->Lock);
  return State->Room;
}

} // namespace vireloc::platform
