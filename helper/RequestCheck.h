// The helper's rules for what it may send, as pure functions over a snapshot
// of the interface tables: a request is sent only on an interface that exists,
// is up, Ethernet-like and does ARP, only to a host address of a subnet that
// the kernel's routes connect on that interface, and only from that interface's own address and
// hardware address. The engine names the interface and the target; the
// source is always the helper's choice.
#pragma once

#include "AddressText.h"
#include "ArpHelperProtocol.h"

#include <span>
#include <variant>
#include <vector>

namespace vireloc::helper {

// One IPv4 address of an interface and the length of its subnet's prefix.
struct TInterfaceAddress {
  TIPv4 Address = 0;
  int PrefixLength = 0;
};

// A route that makes a prefix connected on an interface: unicast, on the
// link (no gateway), through that interface alone.
struct TConnectedRoute {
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
  std::vector<TConnectedRoute> Routes; // in the kernel's order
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

// Checks Request against Interfaces. The target must be a host of a prefix
// that a connected route of the interface names (IsHostOfSubnet; a /32 route
// names its one address); an address's own prefix counts only through such a
// route, as the kernel's routing does. The plan's source is the route's
// source address when it is the interface's own, else the first address of
// the interface, in the kernel's order, whose prefix holds the target, else
// its first address. A target that is one of the interface's own addresses is
// not allowed.
std::variant<TSendPlan, platform::EHelperRefusal> CheckRequest(std::span<const TInterfaceState> Interfaces,
                                                               const platform::THelperRequest& Request);

} // namespace vireloc::helper
