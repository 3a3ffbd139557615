#include "platform/linux/SystemArp.h"

#include "platform/ArpServing.h"
#include "platform/linux/ArpRoute.h"
#include "platform/linux/FallbackArp.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/ArpRouteCache.h"
#include "platform/linux/KernelNeighbourTable.h"
#include "platform/linux/PacketSocketArp.h"

namespace vireloc::platform {
TLinuxArpService::TLinuxArpService(std::unique_ptr<TArpMechanism> M, bool ReadAhead)
    : TRoutedArpService(std::make_unique<TArpRouteCache>(), std::move(M), ReadAhead)
{}

std::unique_ptr<TArpMechanism> HelperFallingBackToTable(std::unique_ptr<THelperArp> Helper)
{
  SetArpServing(EArpServing::Helper);
  return std::make_unique<TFallbackArp>(
      std::move(Helper), [] { return MakeKernelNeighbourTableArp(); },
      [] { SetArpServing(EArpServing::NeighbourTable); });
}

// The packet socket when this process may open one (it holds CAP_NET_RAW);
// else the installed helper (its path fixed when the build was configured)
// when it starts, falling back to the neighbour table should it end; else the
// neighbour table (NeighbourTableHelperBusy when the helper would not send
// because another of the user's helpers holds the network's sending; one of
// the HelperFailed kinds when it holds its capability but failed, so that the
// advice to install it is given only when it is missing or lacks it). Decided once, when the service is first needed.
std::shared_ptr<TArpService> MakeSystemArpService()
{
  const bool ReadAhead = ArpReadAheadWanted();
  if (TPacketSocketArp::Available()) {
    auto Service = std::make_shared<TLinuxArpService>(std::make_unique<TPacketSocketArp>(), ReadAhead);
    SetArpServing(EArpServing::PacketSocket);
    return Service;
  }
  THelperProcess::EStart Why = THelperProcess::EStart::Missing;
  if (auto Helper = StartInstalledHelperArp(&Why))
    return std::make_shared<TLinuxArpService>(HelperFallingBackToTable(std::move(Helper)), ReadAhead);
  auto Service = std::make_shared<TLinuxArpService>(MakeKernelNeighbourTableArp(), ReadAhead);
  SetArpServing(Why == THelperProcess::EStart::Busy            ? EArpServing::NeighbourTableHelperBusy
                : Why == THelperProcess::EStart::SandboxFailed ? EArpServing::NeighbourTableHelperSandboxFailed
                : Why == THelperProcess::EStart::ClaimFailed   ? EArpServing::NeighbourTableHelperClaimFailed
                : Why == THelperProcess::EStart::TablesFailed  ? EArpServing::NeighbourTableHelperTablesFailed
                : Why == THelperProcess::EStart::Failed        ? EArpServing::NeighbourTableHelperNoAnswer
                                                               : EArpServing::NeighbourTable);
  return Service;
}

} // namespace vireloc::platform
