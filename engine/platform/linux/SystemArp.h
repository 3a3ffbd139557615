// The ARP service on Linux. It decides from the kernel's tables whether an
// address can be asked on the wire at all, answers the host's own addresses
// itself, and hands the rest to one mechanism: the packet socket (needs
// CAP_NET_RAW), the ARP helper (holds that capability for a process without
// it) or the kernel's neighbour table (needs no privilege).
#pragma once

#include "platform/arp/ArpAnswers.h"
#include "platform/arp/ArpMechanism.h"
#include "platform/NetServices.h"

#include <cstdint>
#include <memory>

namespace vireloc::platform {

class TArpReadAhead;
class THelperArp;
class TArpRouteCache;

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
  // Every answer the mechanism saw, Resolve's first.
  std::vector<TMacBytes> OtherMacs(TIPv4 Address) override { return Answers->Others(Address); }
  void ForgetAnswers() override { Answers->Clear(); }

private:
  std::shared_ptr<TArpAnswers> Answers = std::make_shared<TArpAnswers>(); // shared with the mechanism's sink
  std::unique_ptr<TArpRouteCache> Routes; // classifies each address
  std::unique_ptr<TArpMechanism> Mechanism;
  std::unique_ptr<TArpReadAhead> Ahead; // null: read-ahead off
};

// Serves through a started helper while it lives, then through the neighbour
// table; records which one serves (SetArpServing: Helper now, NeighbourTable
// at the fallback).
std::unique_ptr<TArpMechanism> HelperFallingBackToTable(std::unique_ptr<THelperArp> Helper);

} // namespace vireloc::platform
