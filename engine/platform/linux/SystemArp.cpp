#include "platform/linux/SystemArp.h"

#include "platform/arp/ArpReadAhead.h"
#include "platform/ArpServing.h"
#include "platform/linux/ArpRoute.h"
#include "platform/linux/FallbackArp.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/ArpRouteCache.h"
#include "platform/linux/NeighbourTableArp.h"
#include "platform/linux/PacketSocketArp.h"

#include <cstdlib>
#include <cstring>

namespace vireloc::platform {
namespace {

// Whether the system service works ahead: on unless the environment variable
// VIRELOC_ARP_READAHEAD is "0" (for comparisons with a plain sequential scan).
bool ReadAheadWanted()
{
  const char* V = std::getenv("VIRELOC_ARP_READAHEAD");
  return V == nullptr || std::strcmp(V, "0") != 0;
}

} // namespace

TLinuxArpService::TLinuxArpService(std::unique_ptr<TArpMechanism> M, bool ReadAhead)
    : Routes(std::make_unique<TArpRouteCache>()), Mechanism(std::move(M))
{
  Mechanism->SetAnswerSink([Record = Answers](TIPv4 A, const TMacBytes& Mac) { Record->Record(A, Mac); });
  if (!ReadAhead || Mechanism->AheadLimit() == 0)
    return;
  TArpMechanism* Raw = Mechanism.get();
  // An address that answered ahead of its thread gets its name lookup started
  // too, so that the thread usually finds the name ready.
  Ahead = std::make_unique<TArpReadAhead>([R = Routes.get()](TIPv4 A) { return R->Classify(A); },
                                          [Raw](const TArpTarget& T) { return Raw->StartAhead(T); }, Raw->AheadLimit(),
                                          [](TIPv4 A) { NameService().Prefetch(A); });
}

TLinuxArpService::~TLinuxArpService() = default;

void TLinuxArpService::BeginRange(TIPv4 First, std::uint32_t Count)
{
  if (Ahead)
    Ahead->BeginRange(First, Count);
}

void TLinuxArpService::EndRange(TIPv4 First, std::uint32_t Count)
{
  if (Ahead)
    Ahead->EndRange(First, Count);
}

bool TLinuxArpService::Resolve(TIPv4 Address, TMacBytes& Mac)
{
  // A request started ahead is joined (its hold lives until Ask returns).
  TArpReadAhead::TClaim Claim;
  if (Ahead)
    Claim = Ahead->Claim(Address);
  const TArpRoute R = Claim.Route ? *Claim.Route : Routes->Classify(Address);
  switch (R.Kind) {
  case TArpRoute::Own:
    Mac = R.OwnMac;
    return true;
  case TArpRoute::OnLink:
    if (!Mechanism->Ask(R.Target, Mac))
      return false;
    Answers->Record(Address, Mac); // a mechanism without a sink reports nothing itself
    return true;
  case TArpRoute::Unreachable:
    break;
  }
  return false;
}

std::unique_ptr<TArpMechanism> HelperFallingBackToTable(std::unique_ptr<THelperArp> Helper)
{
  SetArpServing(EArpServing::Helper);
  return std::make_unique<TFallbackArp>(
      std::move(Helper), [] { return std::make_unique<TNeighbourTableArp>(); },
      [] { SetArpServing(EArpServing::NeighbourTable); });
}

// The packet socket when this process may open one (it holds CAP_NET_RAW);
// else the installed helper (its path fixed when the build was configured)
// when it starts, falling back to the neighbour table should it end; else the
// neighbour table (NeighbourTableHelperBusy when the helper would not send
// because another of the user's helpers holds the network's sending). Decided once, when the service is first needed.
std::shared_ptr<TArpService> MakeSystemArpService()
{
  const bool ReadAhead = ReadAheadWanted();
  if (TPacketSocketArp::Available()) {
    auto Service = std::make_shared<TLinuxArpService>(std::make_unique<TPacketSocketArp>(), ReadAhead);
    SetArpServing(EArpServing::PacketSocket);
    return Service;
  }
  THelperProcess::EStart Why = THelperProcess::EStart::Missing;
  if (auto Helper = StartInstalledHelperArp(&Why))
    return std::make_shared<TLinuxArpService>(HelperFallingBackToTable(std::move(Helper)), ReadAhead);
  auto Service = std::make_shared<TLinuxArpService>(std::make_unique<TNeighbourTableArp>(), ReadAhead);
  SetArpServing(Why == THelperProcess::EStart::Busy ? EArpServing::NeighbourTableHelperBusy
                                                    : EArpServing::NeighbourTable);
  return Service;
}

} // namespace vireloc::platform
