// The ARP service on Linux. It decides from the kernel's tables whether an
// address can be asked on the wire at all, answers the host's own addresses
// itself, and hands the rest to one mechanism: the packet socket (needs
// CAP_NET_RAW) or the kernel's neighbour table (needs no privilege).
#pragma once

#include "platform/NetServices.h"
#include "platform/linux/ArpRequestTable.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace vireloc::platform {

// An address to ask on one directly connected Ethernet-like link.
struct TArpTarget {
  int IfIndex = 0;
  TIPv4 Address = 0;
  TIPv4 Source = 0; // our address on that link (the request's sender)
  TMacBytes SourceMac{}; // our hardware address on that link
};

// A request started ahead of its asker. While it lives, the request's outcome
// is kept: an Ask for the same target joins it and waits only for the rest of
// its time budget. Destroying it releases the request.
class TArpHold {
public:
  virtual ~TArpHold() = default;
  // Whether the target has answered already. Never blocks.
  virtual bool Answered() const = 0;
};

// The hold of a mechanism that keeps its requests in a TArpRequestTable: a
// place in the request, left when the hold is destroyed.
class TTicketHold final : public TArpHold {
public:
  TTicketHold(TArpRequestTable& T, TArpRequestTable::TTicket K) : Table(T), Ticket(std::move(K)) {}
  bool Answered() const override { return Table.IsDone(Ticket) && Table.Outcome(Ticket).has_value(); }

private:
  TArpRequestTable& Table;
  TArpRequestTable::TTicket Ticket;
};

// One way of asking a target's hardware address on the wire.
class TArpMechanism {
public:
  virtual ~TArpMechanism() = default;
  // Blocks until the target answered (true, Mac set) or is declared silent
  // (false). Never throws. Safe to call from several threads at once.
  virtual bool Ask(const TArpTarget& Target, TMacBytes& Mac) = 0;

  // Starts the request for Target without waiting for it. Null when this
  // mechanism cannot work ahead. Never throws, never blocks for long.
  virtual std::unique_ptr<TArpHold> StartAhead(const TArpTarget& /*Target*/) { return nullptr; }

  // How many requests started ahead may be open at once, all askers together.
  virtual std::size_t AheadLimit() const { return 0; }
};

// What the kernel's tables say about an address.
struct TArpRoute {
  enum EKind { Unreachable, Own, OnLink } Kind = Unreachable;
  TMacBytes OwnMac{}; // Own: the hardware address of the interface holding it
  TArpTarget Target; // OnLink: where and from what to ask
};

// Classifies Address by the kernel's route to it: OnLink when it lies on a
// directly connected link that is up, Ethernet-like (6-byte addresses) and
// does ARP; Own when one of this host's Ethernet-like interfaces holds it;
// Unreachable otherwise (via a gateway, broadcast, loopback, no route, or a
// failed query). Sends nothing on any link.
TArpRoute ClassifyArpAddress(TIPv4 Address);

class TArpReadAhead;

class TLinuxArpService final : public TArpService {
public:
  // ReadAhead: whether announced ranges are asked ahead of their scan thread.
  // Off, every address is asked only when its thread gets to it.
  explicit TLinuxArpService(std::unique_ptr<TArpMechanism> Mechanism, bool ReadAhead = true);
  ~TLinuxArpService() override;
  // Unreachable: false at once; Own: the interface's MAC; OnLink: the mechanism's answer.
  bool Resolve(TIPv4 Address, TMacBytes& Mac) override;
  void BeginRange(TIPv4 First, std::uint32_t Count) override;
  void EndRange(TIPv4 First, std::uint32_t Count) override;

private:
  std::unique_ptr<TArpMechanism> Mechanism;
  std::unique_ptr<TArpReadAhead> Ahead; // null: read-ahead off
};

// Whether the system service works ahead: on unless the environment variable
// VIRELOC_ARP_READAHEAD is "0" (for comparisons with a plain sequential scan).
bool ReadAheadWanted();

} // namespace vireloc::platform
