#include "platform/OverlappedNames.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace vireloc::platform {

namespace {

// Sources kept for SourceOf at most (a few bytes each); past it the record starts again.
constexpr std::size_t MaxGiven = 1 << 17;
// Answered lookups whose time is kept, for the usual time to answer.
constexpr std::size_t AnswerTimesKept = 32;

} // namespace

TOverlappedNames::TOverlappedNames(std::shared_ptr<TNameService> I, std::size_t W, std::size_t C, TClock::duration A,
                                   std::unique_ptr<THostNameQueries> H, TStragglers S)
    : Inner(std::move(I)),
      Capacity(C),
      MaxAge(A),
      Stragglers(S),
      MaxAgain(std::max<std::size_t>(1, W / 4)),
      Hosts(std::move(H)),
      Pool(W)
{
  try {
    Watcher = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    // No watcher: lookups are waited for as the resolver waits.
  }
}

TOverlappedNames::~TOverlappedNames()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Finished.notify_all();
  WatchWake.notify_all();
  if (Watcher.joinable())
    Watcher.join();
  Pool.Stop(); // lookups not yet started will not run
  Hosts.reset(); // the hosts still being asked answer none, into Finish
}

void TOverlappedNames::ExpireLocked(TClock::time_point Now)
{
  for (auto It = Entries.begin(); It != Entries.end();) {
    if (It->second.Done && Now - It->second.Added > MaxAge)
      It = Entries.erase(It);
    else
      ++It;
  }
}

void TOverlappedNames::Prefetch(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  if (Stopping || Entries.contains(Address))
    return;
  const auto Now = TClock::now();
  if (Entries.size() >= Capacity) {
    ExpireLocked(Now);
    if (Entries.size() >= Capacity)
      return; // a hint only: the asker looks the name up itself
  }
  TEntry& E = Entries[Address];
  E.Id = ++LastId;
  E.Added = Now;
  if (!StartLocked(Address, E, false, Now)) {
    Entries.erase(Address); // no worker: the asker looks the name up itself
    return;
  }
  if (WatcherIdle && UsualTimeKnownLocked())
    WatchWake.notify_all();
}

bool TOverlappedNames::StartLocked(TIPv4 Address, TEntry& E, bool Again, TClock::time_point Now)
{
  if (!Pool.Post([this, Address, Id = E.Id, Again](bool Cancelled) {
        if (!Cancelled)
          LookUp(Address, Id, Again);
        else if (Again) {
          std::lock_guard Guard(Lock);
          --AgainRunning;
        }
      }))
    return false;
  ++E.Running;
  E.LastStart = Now;
  if (Again)
    ++AgainRunning;
  return true;
}

void TOverlappedNames::LookUp(TIPv4 Address, std::uint64_t Id, bool Again)
{
  const auto Start = TClock::now();
  const TSystemAnswer Answer = Inner->AskSystem(Address);
  const auto Took = TClock::now() - Start;
  bool None = false;
  {
    std::lock_guard Guard(Lock);
    if (Again)
      --AgainRunning;
    if (Answer.Answered) {
      AnswerTimes.push_back(Took);
      if (AnswerTimes.size() > AnswerTimesKept)
        AnswerTimes.pop_front();
      if (WatcherIdle && UsualTimeKnownLocked())
        WatchWake.notify_all();
    }
    const auto It = Entries.find(Address);
    if (It == Entries.end() || It->second.Id != Id || It->second.Done || It->second.ToHosts)
      return; // another lookup of it answered first, or it was given up
    TEntry& E = It->second;
    --E.Running;
    if (Answer.Name.empty()) {
      if (!Answer.Answered && E.Running > 0)
        return; // a lookup started again may still get the answer
      E.ToHosts = true;
      None = true;
    }
  }
  if (None)
    SystemGaveNone(Address);
  else
    Finish(Address, {Answer.Name, Inner->SourceOf(Address)});
}

void TOverlappedNames::SystemGaveNone(TIPv4 Address)
{
  if (Hosts)
    Hosts->Ask(Address, [this, Address](TSourcedName Answer) { Finish(Address, std::move(Answer)); });
  else
    Finish(Address, {});
}

bool TOverlappedNames::UsualTimeKnownLocked() const
{
  return AnswerTimes.size() >= std::max<std::size_t>(1, Stragglers.AnswersSeen);
}

std::optional<TOverlappedNames::TTimes> TOverlappedNames::TimesLocked() const
{
  if (!UsualTimeKnownLocked())
    return std::nullopt;
  std::vector<TClock::duration> Times(AnswerTimes.begin(), AnswerTimes.end());
  const auto Middle = Times.begin() + static_cast<std::ptrdiff_t>(Times.size() / 2);
  std::nth_element(Times.begin(), Middle, Times.end());
  const TClock::duration Hedge = std::max(Stragglers.HedgeAfter, *Middle * Stragglers.Factor);
  return TTimes{Hedge, std::max(Stragglers.GiveUpAfter, Hedge * Stragglers.Hedges)};
}

void TOverlappedNames::Watch()
{
  std::unique_lock Guard(Lock);
  while (!Stopping) {
    std::optional<TClock::time_point> Next;
    std::vector<TIPv4> GivenUp;
    if (const auto Times = TimesLocked()) {
      const auto Now = TClock::now();
      for (auto& [Address, E] : Entries) {
        if (E.Done || E.ToHosts || E.Running == 0)
          continue;
        if (Now - E.Added >= Times->GiveUpAfter) {
          E.ToHosts = true;
          GivenUp.push_back(Address);
          continue;
        }
        const auto Room = [&] { return E.Running < Stragglers.MaxRunning && AgainRunning < MaxAgain; };
        if (Now - E.LastStart >= Times->HedgeAfter && Room())
          StartLocked(Address, E, true, Now);
        // With no room for another lookup, only its giving up is due.
        auto Due = E.Added + Times->GiveUpAfter;
        if (Room())
          Due = std::min(Due, E.LastStart + Times->HedgeAfter);
        Next = Next ? std::min(*Next, Due) : Due;
      }
    }
    if (!GivenUp.empty()) {
      Guard.unlock();
      for (const TIPv4 Address : GivenUp)
        SystemGaveNone(Address);
      Guard.lock();
      continue;
    }
    // A lookup that starts later is due no sooner than those already watched,
    // so only a watcher with nothing to watch needs waking for it.
    WatcherIdle = !Next;
    if (Next)
      WatchWake.wait_until(Guard, std::max(*Next, TClock::now() + std::chrono::milliseconds(10)));
    else
      WatchWake.wait(Guard);
  }
}

void TOverlappedNames::Finish(TIPv4 Address, TSourcedName Answer)
{
  std::lock_guard Guard(Lock);
  if (const auto It = Entries.find(Address); It != Entries.end()) {
    It->second.Done = true;
    It->second.Answer = std::move(Answer);
    It->second.Added = TClock::now(); // the age of an answer counts from its arrival
  }
  Finished.notify_all();
}

std::string TOverlappedNames::Give(TIPv4 Address, TSourcedName Answer)
{
  std::lock_guard Guard(Lock);
  if (Given.size() >= MaxGiven)
    Given.clear();
  Given[Address] = Answer.Name.empty() ? ENameSource::None : Answer.Source;
  return std::move(Answer.Name);
}

ENameSource TOverlappedNames::SourceOf(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  const auto It = Given.find(Address);
  return It == Given.end() ? ENameSource::None : It->second;
}

std::string TOverlappedNames::NameOf(TIPv4 Address)
{
  // Its lookup joined if one runs, else started on a worker like a
  // prefetched one (so a lost query is asked again); looked up on this
  // thread only when no worker or no room is left.
  Prefetch(Address);
  {
    std::unique_lock Guard(Lock);
    auto It = Entries.find(Address);
    if (It != Entries.end()) {
      Finished.wait(Guard, [&] {
        It = Entries.find(Address);
        return Stopping || It == Entries.end() || It->second.Done;
      });
      if (It != Entries.end() && It->second.Done) {
        TSourcedName Answer = std::move(It->second.Answer);
        Entries.erase(It);
        Guard.unlock();
        return Give(Address, std::move(Answer));
      }
      if (It != Entries.end()) { // stopping: its lookup will not run
        Entries.erase(It);
      }
    }
  }
  std::string Name = Inner->NameOf(Address);
  if (!Name.empty())
    return Give(Address, {Name, Inner->SourceOf(Address)});
  return Give(Address, Hosts ? Hosts->AskAndWait(Address) : TSourcedName{});
}

} // namespace vireloc::platform
