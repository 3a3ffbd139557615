#include "platform/linux/ArpRouteCache.h"

#include "linux/Rtnetlink.h"

#include <linux/rtnetlink.h>

#include <algorithm>
#include <exception>

namespace vireloc::platform {
namespace {

// How long an announced change may go unseen: the watch socket is read at
// most this often, so that a scan pays a clock read per address, not a system call.
constexpr auto LookPeriod = std::chrono::milliseconds(1);

// Ranges the kernel treats apart whatever its tables hold.
constexpr TPrefix SpecialRanges[] = {
    {0x00000000, 8}, // this network
    {0x7F000000, 8}, // loopback
    {0xE0000000, 4}, // multicast
    {0xF0000000, 4}, // reserved
    {0xFFFFFFFF, 32}, // limited broadcast
};

} // namespace

TArpRouteCache::TArpRouteCache(TClassify S) : Slow(std::move(S))
{
  try {
    Watch = std::make_unique<TRtnetlinkSocket>(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV4_RULE);
  } catch (const std::exception&) {
    Watch.reset();
  }
}

TArpRouteCache::~TArpRouteCache() = default;

void TArpRouteCache::LookForChanges()
{
  const auto Now = std::chrono::steady_clock::now();
  if (!Stale && Now - LastLook < LookPeriod)
    return;
  LastLook = Now;
  bool Announced = false;
  // A lost notification (ENOBUFS) counts as a change.
  if (!Watch->Drain([&](const nlmsghdr&) { Announced = true; }) || Announced)
    Stale = true;
  if (!Stale)
    return;
  // Subscribed before reading: a change made meanwhile is announced and seen at the next look.
  std::optional<std::vector<TPrefix>> Prefixes;
  try {
    TRtnetlinkSocket S;
    Prefixes = RoutingPrefixes(S);
  } catch (const std::exception&) {
  }
  Cells.clear();
  CellStarts.clear();
  if (!Prefixes)
    return; // still stale: every address is asked of Slow until a read succeeds
  // A multipath route may spread the addresses of one cell over several links:
  // then nothing is kept and every address is asked.
  AskEach = std::any_of(Prefixes->begin(), Prefixes->end(), [](const TPrefix& P) { return P.PerAddress; });
  Prefixes->insert(Prefixes->end(), std::begin(SpecialRanges), std::end(SpecialRanges));
  CellStarts.push_back(0);
  for (const TPrefix& P : *Prefixes) {
    const std::uint64_t Size = std::uint64_t{1} << (32 - P.Length);
    const std::uint64_t Start = P.Address & ~(Size - 1);
    CellStarts.push_back(static_cast<TIPv4>(Start));
    if (Start + Size <= 0xFFFFFFFFu)
      CellStarts.push_back(static_cast<TIPv4>(Start + Size));
  }
  std::sort(CellStarts.begin(), CellStarts.end());
  CellStarts.erase(std::unique(CellStarts.begin(), CellStarts.end()), CellStarts.end());
  Stale = false;
}

TArpRoute TArpRouteCache::Classify(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  if (!Watch)
    return Slow(Address);
  LookForChanges();
  if (Stale || AskEach)
    return Slow(Address);
  const TIPv4 Cell = *(std::upper_bound(CellStarts.begin(), CellStarts.end(), Address) - 1);
  auto It = Cells.find(Cell);
  if (It == Cells.end())
    It = Cells.emplace(Cell, Slow(Address)).first;
  TArpRoute R = It->second;
  if (R.Kind == TArpRoute::OnLink)
    R.Target.Address = Address; // the rest of an on-link answer is the cell's
  return R;
}

} // namespace vireloc::platform
