#include "InterfaceTable.h"

#include <linux/rtnetlink.h>

#include <algorithm>

namespace vireloc::helper {

TInterfaceTable::TInterfaceTable(uid_t Uid) : Watch(RTMGRP_LINK | RTMGRP_IPV4_IFADDR), User(Uid) {}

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
  if (!Addresses)
    return false;
  std::vector<TInterfaceState> New;
  for (const platform::TLink& L : *Links)
    New.push_back({L.IfIndex, L.Flags, L.Type, L.Address, {}});
  const auto Find = [&](int IfIndex) {
    return std::find_if(New.begin(), New.end(), [&](const TInterfaceState& S) { return S.IfIndex == IfIndex; });
  };
  for (const auto& A : *Addresses)
    if (const auto It = Find(A.IfIndex); It != New.end())
      It->Addresses.push_back({A.Address, A.PrefixLength, A.Broadcast});
  States = std::move(New);
  return true;
}

std::optional<TConnectedRoute> TInterfaceTable::RouteTo(TIPv4 Target)
{
  // Asked for each target rather than read from a dump of the tables: the
  // kernel's lookup weighs policy rules, tables and route types as its own
  // sending does, and a route in a table that no rule selects counts for nothing.
  const auto R = platform::ConnectedRouteTo(Query, Target, static_cast<std::uint32_t>(User));
  if (!R)
    return std::nullopt;
  return TConnectedRoute{R->IfIndex, R->Prefix, R->PrefixLength, R->PreferredSource};
}

} // namespace vireloc::helper
