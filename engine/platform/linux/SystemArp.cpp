#include "platform/linux/SystemArp.h"

#include "platform/linux/ArpReadAhead.h"
#include "platform/linux/NeighbourTableArp.h"
#include "platform/linux/PacketSocketArp.h"
#include "platform/linux/Rtnetlink.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace vireloc::platform {
namespace {

std::optional<TMacBytes> EthernetMac(const TLink& Link)
{
  if (Link.Type != ARPHRD_ETHER || Link.Address.size() != 6)
    return std::nullopt;
  TMacBytes Mac;
  std::copy(Link.Address.begin(), Link.Address.end(), Mac.begin());
  return Mac;
}

TArpRoute Classify(TRtnetlinkSocket& S, TIPv4 Address)
{
  TArpRoute R;
  const auto Route = RouteTo(S, Address);
  if (!Route)
    return R;
  if (Route->Kind == TRoute::Local) {
    // The local route points at the loopback device; the address's owner is found by the address tables.
    const auto Holder = InterfaceHolding(S, Address);
    const auto Link = Holder ? LinkOf(S, *Holder) : std::nullopt;
    if (const auto Mac = Link ? EthernetMac(*Link) : std::nullopt) {
      R.Kind = TArpRoute::Own;
      R.OwnMac = *Mac;
    }
    return R;
  }
  if (Route->Kind != TRoute::OnLink)
    return R;
  const auto Link = LinkOf(S, Route->IfIndex);
  const auto Mac = Link ? EthernetMac(*Link) : std::nullopt;
  if (!Mac || (Link->Flags & IFF_UP) == 0 || (Link->Flags & (IFF_NOARP | IFF_LOOPBACK)) != 0)
    return R;
  const TIPv4 Source =
      Route->PreferredSource != 0 ? Route->PreferredSource : FirstAddressOn(S, Route->IfIndex).value_or(0);
  if (Source == 0)
    return R;
  R.Kind = TArpRoute::OnLink;
  R.Target = {Route->IfIndex, Address, Source, *Mac};
  return R;
}

} // namespace

TArpRoute ClassifyArpAddress(TIPv4 Address)
{
  try {
    TRtnetlinkSocket S;
    return Classify(S, Address);
  } catch (const std::exception&) {
    return {};
  }
}

bool ReadAheadWanted()
{
  const char* V = std::getenv("VIRELOC_ARP_READAHEAD");
  return V == nullptr || std::strcmp(V, "0") != 0;
}

TLinuxArpService::TLinuxArpService(std::unique_ptr<TArpMechanism> M, bool ReadAhead) : Mechanism(std::move(M))
{
  if (!ReadAhead || Mechanism->AheadLimit() == 0)
    return;
  TArpMechanism* Raw = Mechanism.get();
  // An address that answered ahead of its thread gets its name lookup started
  // too, so that the thread usually finds the name ready.
  Ahead = std::make_unique<TArpReadAhead>(
      ClassifyArpAddress, [Raw](const TArpTarget& T) { return Raw->StartAhead(T); }, Raw->AheadLimit(),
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
  const TArpRoute R = Claim.Route ? *Claim.Route : ClassifyArpAddress(Address);
  switch (R.Kind) {
  case TArpRoute::Own:
    Mac = R.OwnMac;
    return true;
  case TArpRoute::OnLink:
    return Mechanism->Ask(R.Target, Mac);
  case TArpRoute::Unreachable:
    break;
  }
  return false;
}

// The packet socket when this process may open one (CAP_NET_RAW), else the
// neighbour table. Decided once, when the service is first needed.
std::shared_ptr<TArpService> MakeSystemArpService()
{
  const bool ReadAhead = ReadAheadWanted();
  if (TPacketSocketArp::Available())
    return std::make_shared<TLinuxArpService>(std::make_unique<TPacketSocketArp>(), ReadAhead);
  return std::make_shared<TLinuxArpService>(std::make_unique<TNeighbourTableArp>(), ReadAhead);
}

} // namespace vireloc::platform
