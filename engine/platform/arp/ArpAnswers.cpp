/*
 * One mutex guards a table of answers per address and a table of silence deadlines, and the two
 * are checked against each other from both sides. Record looks for a pending deadline, while
 * DeclaredSilent looks for an answer already stored, so whichever comes second detects the late
 * answer. Either one then wakes the threads blocked in AwaitLate.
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
  if (const auto It = Silent.find(Address); It != Silent.end()) {
    // Expired deadlines are removed only by DeclaredSilent, so one found here may have passed and
    // must be compared with the clock.
    Late = Late || It->second >= std::chrono::steady_clock::now();
    Silent.erase(It);
    if (Late)
      Changed.notify_all();
  }
}

std::optional<TMacBytes> TArpAnswers::First(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  const auto It = Seen.find(Address);
  if (It == Seen.end() || It->second.empty())
    return std::nullopt;
  return It->second.front();
}

std::optional<TMacBytes> TArpAnswers::DeclaredSilent(TIPv4 Address, std::chrono::steady_clock::duration KeepFor)
{
  std::lock_guard Guard(Lock);
  if (const auto It = Seen.find(Address); It != Seen.end() && !It->second.empty()) {
    Late = true;
    Changed.notify_all();
    return It->second.front();
  }
  const auto Now = std::chrono::steady_clock::now();
  while (!SilentOrder.empty() && SilentOrder.front().first < Now) {
    // An address declared silent twice has two queue entries but one map deadline. With KeepFor 3
    // s and declarations at 0 s and 1 s, popping the 3 s entry must leave the map's 4 s deadline
    // alone.
    if (const auto It = Silent.find(SilentOrder.front().second);
        It != Silent.end() && It->second == SilentOrder.front().first)
      Silent.erase(It);
    SilentOrder.pop_front();
  }
  Silent.insert_or_assign(Address, Now + KeepFor);
  SilentOrder.emplace_back(Now + KeepFor, Address);
  return std::nullopt;
}

void TArpAnswers::WalkStarted()
{
  std::lock_guard Guard(Lock);
  ++Walking;
}

void TArpAnswers::WalkEnded()
{
  {
    std::lock_guard Guard(Lock);
    --Walking;
  }
  Changed.notify_all();
}

void TArpAnswers::AwaitLate(std::chrono::steady_clock::time_point Until)
{
  std::unique_lock Guard(Lock);
  Changed.wait_until(Guard, Until, [&] { return Late || Expected || Walking <= 0; });
}

bool TArpAnswers::SawLate() const
{
  std::lock_guard Guard(Lock);
  return Late || Expected;
}

void TArpAnswers::ExpectLate(bool On)
{
  {
    std::lock_guard Guard(Lock);
    Expected = On;
  }
  Changed.notify_all();
}

std::vector<TMacBytes> TArpAnswers::Others(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  const auto It = Seen.find(Address);
  // Also keeps begin() + 1 valid, since the list could be empty.
  if (It == Seen.end() || It->second.size() < 2)
    return {};
  return {It->second.begin() + 1, It->second.end()};
}

void TArpAnswers::Clear()
{
  std::lock_guard Guard(Lock);
  Seen.clear();
  Silent.clear();
  SilentOrder.clear();
  // Walking stays as it is, so walks in progress still balance their WalkEnded.
  Late = false;
}

} // namespace vireloc::platform
