#include "InterfaceTable.h"

#include <linux/rtnetlink.h>

#include <algorithm>

namespace vireloc::helper {

TInterfaceTable::TInterfaceTable() : Watch(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE) {}

void TInterfaceTable::TakeNotifications()
{
  bool Any = false;
  if (!Watch.Drain([&](const nlmsghdr&) { Any = true; }) || Any)
    Stale = true;
}

std::span<const TInterfaceState> TInterfaceTable::Current()
{
  if (Stale) {
    Stale = false; // a change announced while reading makes it stale again
    if (!Read()) {
      States.clear();
      Stale = true;
    }
  }
  return States;
}

bool TInterfaceTable::Read()
{
  const auto Links = platform::AllLinks(Query);
  const auto Addresses = Links ? platform::AllAddresses(Query) : std::nullopt;
  // Addresses connect nothing by themselves (a peer's prefix, a noprefixroute
  // address): only the connected routes do.
  const auto Routes = Addresses ? platform::ConnectedRoutes(Query) : std::nullopt;
  if (!Routes)
    return false;
  std::vector<TInterfaceState> New;
  for (const platform::TLink& L : *Links)
    New.push_back({L.IfIndex, L.Flags, L.Type, L.Address, {}, {}});
  const auto Find = [&](int IfIndex) {
    return std::find_if(New.begin(), New.end(), [&](const TInterfaceState& S) { return S.IfIndex == IfIndex; });
  };
  for (const auto& A : *Addresses)
    if (const auto It = Find(A.IfIndex); It != New.end())
      It->Addresses.push_back({A.Address, A.PrefixLength});
  for (const auto& R : *Routes)
    if (const auto It = Find(R.IfIndex); It != New.end())
      It->Routes.push_back({R.Prefix, R.PrefixLength, R.PreferredSource});
  States = std::move(New);
  return true;
}

} // namespace vireloc::helper
