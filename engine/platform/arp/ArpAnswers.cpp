/*
 * Keeps, per address, the distinct hardware addresses in arrival order, under one lock.
 */
#include "platform/arp/ArpAnswers.h"

#include <algorithm>

namespace vireloc::platform {

void TArpAnswers::Record(TIPv4 Address, const TMacBytes& Mac)
{
  std::lock_guard Guard(Lock);
  auto& Macs = Seen[Address];
  if (std::find(Macs.begin(), Macs.end(), Mac) == Macs.end())
    Macs.push_back(Mac);
}

std::vector<TMacBytes> TArpAnswers::Others(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  const auto It = Seen.find(Address);
  // A single answer is no conflict; with A then B recorded, the copy from index 1 gives B.
  if (It == Seen.end() || It->second.size() < 2)
    return {};
  return {It->second.begin() + 1, It->second.end()};
}

void TArpAnswers::Clear()
{
  std::lock_guard Guard(Lock);
  Seen.clear();
}

} // namespace vireloc::platform
