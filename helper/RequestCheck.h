// The helper's rules for what it may send, as pure functions over a snapshot
// of the interface tables: a request is sent only on an interface that exists,
// is up, Ethernet-like and does ARP, only to a host address of a subnet that
// the kernel's own route lookup connects on that interface, and only from
// that interface's own address and hardware address. The engine names the interface and the target; the
// source is always the helper's choice.
#pragma once

#include "AddressText.h"
#include "ArpHelperProtocol.h"

#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vireloc::helper {

// One IPv4 address of an interface, the length of its subnet's prefix and
// the broadcast address configured with it.
struct TInterfaceAddress {
  TIPv4 Address = 0;
  int PrefixLength = 0;
  TIPv4 Broadcast = 0; // 0: none configured
};

// The route that the kernel's lookup for a target selects, when it makes the
// target's prefix connected on an interface: unicast, on the link (no
// gateway), through that interface alone.
struct TConnectedRoute {
  int IfIndex = 0;
  TIPv4 Prefix = 0;
  int PrefixLength = 0;
  TIPv4 PreferredSource = 0; // the route's source address; 0: none given
};

// What the kernel says about one interface.
struct TInterfaceState {
  int IfIndex = 0;
  unsigned Flags = 0; // IFF_*
  unsigned short Type = 0; // ARPHRD_*
  std::vector<std::uint8_t> HardwareAddress;
  // IPv4, in the kernel's order (primary first): the local address and its
  // prefix length (which, for an address with a peer or without its prefix
  // route, connects nothing by itself).
  std::vector<TInterfaceAddress> Addresses;
};

// A request that passed every check: what to put in the frame.
struct TSendPlan {
  int IfIndex = 0;
  TIPv4 Target = 0;
  TIPv4 Source = 0; // the interface's address on the target's subnet
  TMacBytes SourceMac{}; // the interface's hardware address
  auto operator<=>(const TSendPlan&) const = default;
};

// Whether Target is a host address of Own's subnet: prefixes 1 to 30 leave out
// the network and broadcast addresses, a /31 has two hosts (RFC 3021), a /32
// or a /0 has none. Own's address itself counts as a host here.
bool IsHostOfSubnet(const TInterfaceAddress& Own, TIPv4 Target);

// Whether Target can never be a neighbour: 0.0.0.0/8, loopback 127.0.0.0/8,
// multicast and the reserved block 224.0.0.0/3 (the limited broadcast included).
bool IsSpecialAddress(TIPv4 Target);

// Checks Request against Interfaces and Route, the kernel's own lookup for
// the target (none when it does not route the target as connected). The
// route must go out of the requested interface, and the target must be a
// host of its prefix (IsHostOfSubnet; a /32 route names its one address): a
// route the lookup does not select (in a table no rule reaches, say) counts
// for nothing, nor does an address's own prefix without its route. The
// plan's source is the route's source address when it is the interface's
// own, else the first address of the interface, in the kernel's order, whose
// prefix holds the target, else its first address. A target that is one of
// the interface's own addresses, or a broadcast address configured on it, is
// not allowed.
std::variant<TSendPlan, platform::EHelperRefusal> CheckRequest(std::span<const TInterfaceState> Interfaces,
                                                               const platform::THelperRequest& Request,
                                                               const std::optional<TConnectedRoute>& Route);

} // namespace vireloc::helper
