/*
 * Turns the kernel's route to an address into a TArpRoute, with all lookups of one call going over
 * one rtnetlink socket. The kind of route picks the branch, and each branch fills the result only
 * after its last check. Every early return, and any exception, therefore yields a default
 * TArpRoute.
 */
#include "platform/linux/ArpRoute.h"

#include "linux/RouteQuery.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <exception>
#include <optional>

namespace vireloc::platform {
namespace {

std::optional<TMacBytes> EthernetMac(const TLink& Link)
{
  // The length is checked before the copy, which writes as many bytes as the link reports.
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
  // Mac is set only when Link is, so testing it first keeps the Link-> reads valid.
  if (!Mac || (Link->Flags & IFF_UP) == 0 || (Link->Flags & (IFF_NOARP | IFF_LOOPBACK)) != 0)
    return R;
  // A preferred source of 0 means the route names none.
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

} // namespace vireloc::platform
