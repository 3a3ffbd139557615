// The kernel's routing, link, address and neighbour tables, read through
// rtnetlink (libmnl builds the requests and validates the attributes of the
// answers): its socket, and the dumps and gets of links, addresses,
// neighbours and routing prefixes; the route to one address is RouteQuery's.
// Only queries: nothing here changes a table or sends on a link.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct mnl_socket;
struct nlmsghdr;

namespace vireloc::platform {

// One NETLINK_ROUTE socket, closed on destruction. Not shared between threads.
class TRtnetlinkSocket {
public:
  // Opens and binds the socket, subscribed to the multicast Groups (RTMGRP_*
  // bits, 0 for none). Throws std::system_error when the kernel refuses.
  explicit TRtnetlinkSocket(unsigned Groups = 0);
  ~TRtnetlinkSocket();
  TRtnetlinkSocket(const TRtnetlinkSocket&) = delete;
  TRtnetlinkSocket& operator=(const TRtnetlinkSocket&) = delete;

  int Fd() const;

  // Sends the request in Message (sequence and port filled in here) and hands
  // every answering message to OnMessage until the answer ends (one message
  // for a get, up to NLMSG_DONE for a dump). False with errno set when the
  // kernel answered an error or the socket failed.
  bool Query(nlmsghdr* Message, const std::function<void(const nlmsghdr&)>& OnMessage);

  // Reads the messages waiting on a subscribed socket without blocking and
  // hands each to OnMessage. False when the socket lost messages (ENOBUFS:
  // the caller must look again at what it waits for) or failed.
  bool Drain(const std::function<void(const nlmsghdr&)>& OnMessage);

private:
  mnl_socket* Socket = nullptr;
  unsigned PortId = 0;
  unsigned Sequence = 0;
};

struct TLink {
  int IfIndex = 0;
  std::string Name;
  unsigned short Type = 0; // ARPHRD_*
  unsigned Flags = 0; // IFF_*
  std::vector<std::uint8_t> Address;
};

struct TNeighbour {
  int IfIndex = 0;
  TIPv4 Address = 0;
  std::uint16_t State = 0; // NUD_*
  std::optional<TMacBytes> Mac;
};

// The link with index IfIndex; none when it does not exist or the query failed.
std::optional<TLink> LinkOf(TRtnetlinkSocket& S, int IfIndex);

// Every link, in the kernel's order; none when the dump failed.
std::optional<std::vector<TLink>> AllLinks(TRtnetlinkSocket& S);

// An IPv4 address of an interface: its own (the local one where a peer is
// configured), its prefix length and the broadcast address configured with it.
struct TInterfaceAddressEntry {
  int IfIndex = 0;
  TIPv4 Address = 0;
  int PrefixLength = 0;
  TIPv4 Broadcast = 0; // 0: none configured
};

// Every IPv4 address of every interface, in the kernel's order (primary
// first); none when the dump failed.
std::optional<std::vector<TInterfaceAddressEntry>> AllAddresses(TRtnetlinkSocket& S);

// The index of the interface that holds Address as one of its own; none if no interface does.
std::optional<int> InterfaceHolding(TRtnetlinkSocket& S, TIPv4 Address);

// The first IPv4 address configured on IfIndex; none if it has none.
std::optional<TIPv4> FirstAddressOn(TRtnetlinkSocket& S, int IfIndex);

// The kernel's neighbour entry for Address on IfIndex; none when there is no entry.
std::optional<TNeighbour> NeighbourOf(TRtnetlinkSocket& S, int IfIndex, TIPv4 Address);

// An IPv4 prefix: the addresses whose first Length bits are those of Address.
struct TPrefix {
  TIPv4 Address = 0;
  int Length = 0; // 0 to 32
  bool PerAddress = false; // a multipath route: the kernel may route each address of it its own way
};

// Every destination prefix that can make the kernel route two addresses
// differently: the destinations of the routes of every table and of the
// policy rules, each own address (as a /32) and its subnet. None when a dump
// failed.
std::optional<std::vector<TPrefix>> RoutingPrefixes(TRtnetlinkSocket& S);

// The kernel's IPv4 neighbour table as a whole (shared by every network
// namespace): its garbage-collection thresholds and how many entries it holds.
struct TNeighbourTableState {
  std::uint32_t Thresh1 = 0; // below it the kernel never collects
  std::uint32_t Thresh2 = 0; // above it for 5 s the kernel evicts entries to get back below
  std::uint32_t Thresh3 = 0; // the hard size: above it the kernel evicts at once
  std::uint32_t Entries = 0; // entries of every namespace
};

// Read with one neighbour-table query; none when it failed.
std::optional<TNeighbourTableState> ArpTableState(TRtnetlinkSocket& S);

// Reads an IPv4 neighbour message (RTM_NEWNEIGH/RTM_DELNEIGH); none for anything else.
std::optional<TNeighbour> ParseNeighbour(const nlmsghdr& Message);

} // namespace vireloc::platform
