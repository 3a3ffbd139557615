#include "platform/OverlappedNames.h"

namespace vireloc::platform {

namespace {

// Sources kept for SourceOf at most (a few bytes each); past it the record starts again.
constexpr std::size_t MaxGiven = 1 << 17;

} // namespace

TOverlappedNames::TOverlappedNames(std::shared_ptr<TNameService> I, std::size_t W, std::size_t C, TClock::duration A,
                                   std::unique_ptr<THostNameQueries> H)
    : Inner(std::move(I)), Capacity(C), MaxAge(A), Hosts(std::move(H)), Pool(W)
{}

TOverlappedNames::~TOverlappedNames()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Finished.notify_all();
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
  Entries[Address].Added = Now;
  if (!Pool.Post([this, Address](bool Cancelled) {
        if (!Cancelled)
          LookUp(Address);
      }))
    Entries.erase(Address); // no worker: the asker looks the name up itself
}

void TOverlappedNames::LookUp(TIPv4 Address)
{
  std::string Name = Inner->NameOf(Address);
  if (Name.empty() && Hosts) {
    Hosts->Ask(Address, [this, Address](TSourcedName Answer) { Finish(Address, std::move(Answer)); });
    return;
  }
  Finish(Address, {Name, Name.empty() ? ENameSource::None : Inner->SourceOf(Address)});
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
