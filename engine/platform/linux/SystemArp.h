// The ARP service on Linux. It decides from the kernel's tables whether an
// address can be asked on the wire at all, answers the host's own addresses
// itself, and hands the rest to one mechanism: the packet socket (needs
// CAP_NET_RAW), the ARP helper (holds that capability for a process without
// it) or the kernel's neighbour table (needs no privilege).
#pragma once

#include "platform/arp/RoutedArpService.h"

#include <cstdint>
#include <memory>

namespace vireloc::platform {

class THelperArp;

// The service over the kernel's routes (TArpRouteCache).
class TLinuxArpService final : public TRoutedArpService {
public:
  explicit TLinuxArpService(std::unique_ptr<TArpMechanism> Mechanism, bool ReadAhead = true);
};

// Serves through a started helper while it lives, then through the neighbour
// table; records which one serves (SetArpServing: Helper now, NeighbourTable
// at the fallback).
std::unique_ptr<TArpMechanism> HelperFallingBackToTable(std::unique_ptr<THelperArp> Helper);

} // namespace vireloc::platform
