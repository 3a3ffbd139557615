// The ARP service on Linux. It decides from the kernel's tables whether an
// address can be asked on the wire at all, answers the host's own addresses
// itself, and hands the rest to one mechanism: the packet socket (needs
// CAP_NET_RAW) or the kernel's neighbour table (needs no privilege).
#pragma once

#include "platform/ArpMechanism.h"
#include "platform/NetServices.h"

#include <cstdint>
#include <memory>

namespace vireloc::platform {

class TArpReadAhead;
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

private:
  std::unique_ptr<TArpRouteCache> Routes; // classifies each address
  std::unique_ptr<TArpMechanism> Mechanism;
  std::unique_ptr<TArpReadAhead> Ahead; // null: read-ahead off
};

} // namespace vireloc::platform
