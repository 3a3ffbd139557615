// The kernel's route to one address, asked of it with one rtnetlink get: the
// route a packet would take, or the table entry the lookup selects. Only
// queries: nothing here changes a table or sends on a link.
#pragma once

#include "linux/Rtnetlink.h"

#include <cstdint>
#include <optional>

namespace vireloc::platform {

// How the kernel routes to an address.
struct TRoute {
  enum EKind { OnLink, Local, Elsewhere } Kind = Elsewhere; // Elsewhere: via a gateway, broadcast, unreachable…
  int IfIndex = 0; // output interface
  TIPv4 PreferredSource = 0; // 0 when the route gives none
};

// The kernel's route to Address; none when there is no route or the query failed.
std::optional<TRoute> RouteTo(TRtnetlinkSocket& S, TIPv4 Address);

// A route that makes a prefix connected on one interface: unicast, on the
// link (scope link), without gateway or nexthops, through that interface alone.
struct TConnectedRouteEntry {
  int IfIndex = 0;
  TIPv4 Prefix = 0;
  int PrefixLength = 0;
  TIPv4 PreferredSource = 0; // 0: none given
};

// The route table entry that the kernel's own lookup for Address (its policy
// rules included, as for traffic of user Uid with no source or interface
// given) selects, when that entry is such a connected route; none when the
// kernel routes Address any other way (through a gateway, as local or
// broadcast, not at all) or the query failed.
std::optional<TConnectedRouteEntry> ConnectedRouteTo(TRtnetlinkSocket& S, TIPv4 Address, std::uint32_t Uid);

} // namespace vireloc::platform
