// The Linux kernel's neighbour table, for the neighbour-table mechanism: read
// and watched through rtnetlink (neighbour notifications), resolutions
// triggered by a one-byte UDP datagram to the discard port, the time to
// FAILED from the interface's mcast_solicit + app_solicit and retrans_time_ms,
// and room kept an eighth of gc_thresh2 below it (above it the kernel starts
// evicting the entries of others; the margin leaves room for what others add
// before the next read) and within half of gc_thresh3, counting the entries of
// every namespace.
#pragma once

#include "CrossThreadWake.h"
#include "platform/arp/NeighbourTable.h"

#include <atomic>
#include <memory>
#include <thread>

namespace vireloc::platform {

class TRtnetlinkSocket;
class TArpMechanism;

class TKernelNeighbourTable final : public TNeighbourTable {
public:
  TKernelNeighbourTable();
  ~TKernelNeighbourTable() override;
  TKernelNeighbourTable(const TKernelNeighbourTable&) = delete;
  TKernelNeighbourTable& operator=(const TKernelNeighbourTable&) = delete;

  // Subscribes to the kernel's neighbour notifications and listens on a thread
  // of its own; without them the mechanism's periodic look serves.
  void Watch(TSeen Seen) override;
  std::optional<TNeighbourEntry> Lookup(const TArpKey& Key) override;
  bool Trigger(const TArpTarget& Target) override;
  TNeighbourTiming Timing(int IfIndex) override;
  TNeighbourRoom Room(int IfIndex) override;

private:
  void Listen(TRtnetlinkSocket& Socket, const TSeen& Seen);

  common::TCrossThreadWake Wake; // stops the listener
  std::unique_ptr<TRtnetlinkSocket> Notifications;
  std::atomic<bool> Stopping{false};
  std::thread Listener;
};

// The neighbour-table mechanism over the kernel's table.
std::unique_ptr<TArpMechanism> MakeKernelNeighbourTableArp();

} // namespace vireloc::platform
