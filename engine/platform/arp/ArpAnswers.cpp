#include "platform/arp/ArpAnswers.h"

#include <algorithm>

namespace vireloc::platform {

void TArpAnswers::Record(TIPv4 Address, const TMacBytes& Mac)
{
  std::lock_guard Guard(Lock);
  auto& Macs = Seen[Address];
  if (std::find(Macs.begin(), Macs.end(), Mac) == Macs.end())
    Macs.push_back(Mac);
  if (Silent.erase(Address) != 0)
    Late = true;
}

std::optional<TMacBytes> TArpAnswers::First(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  const auto It = Seen.find(Address);
  if (It == Seen.end() || It->second.empty())
    return std::nullopt;
  return It->second.front();
}

std::optional<TMacBytes> TArpAnswers::DeclaredSilent(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  if (const auto It = Seen.find(Address); It != Seen.end() && !It->second.empty()) {
    Late = true;
    return It->second.front();
  }
  Silent.insert(Address);
  return std::nullopt;
}

bool TArpAnswers::SawLate() const
{
  std::lock_guard Guard(Lock);
  return Late;
}

std::vector<TMacBytes> TArpAnswers::Others(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  const auto It = Seen.find(Address);
  if (It == Seen.end() || It->second.size() < 2)
    return {};
  return {It->second.begin() + 1, It->second.end()};
}

void TArpAnswers::Clear()
{
  std::lock_guard Guard(Lock);
  Seen.clear();
  Silent.clear();
  Late = false;
}

} // namespace vireloc::platform
