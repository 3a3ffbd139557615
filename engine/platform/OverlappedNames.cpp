#include "platform/OverlappedNames.h"

namespace vireloc::platform {

TOverlappedNames::TOverlappedNames(std::shared_ptr<TNameService> I, std::size_t W, std::size_t C, TClock::duration A)
    : Inner(std::move(I)), Capacity(C), MaxAge(A), Pool(W)
{}

TOverlappedNames::~TOverlappedNames()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Finished.notify_all();
  Pool.Stop(); // lookups not yet started will not run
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
  std::lock_guard Guard(Lock);
  if (const auto It = Entries.find(Address); It != Entries.end()) {
    It->second.Done = true;
    It->second.Name = std::move(Name);
    It->second.Added = TClock::now(); // the age of an answer counts from its arrival
  }
  Finished.notify_all();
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
        std::string Name = std::move(It->second.Name);
        Entries.erase(It);
        return Name;
      }
      if (It != Entries.end()) { // stopping: its lookup will not run
        Entries.erase(It);
      }
    }
  }
  return Inner->NameOf(Address);
}

} // namespace vireloc::platform
