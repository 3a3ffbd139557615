/*
 * Decides whether one request may go out and with which source addresses. CheckRequest tests the
 * interface, then the target, then the route, and the first failed test gives the refusal. The
 * subnet test serves twice: on the route's prefix to admit the target, and on the interface's
 * addresses to choose a source. Nothing is kept between calls, so a result is only as fresh as the
 * arguments.
 */
#include "RequestCheck.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>

namespace vireloc::helper {

bool IsHostOfSubnet(const TInterfaceAddress& Own, TIPv4 Target)
{
  // Keeps the shift below within 1 to 31; a /0 would shift by 32, which is undefined for a 32-bit
  // value.
  if (Own.PrefixLength < 1 || Own.PrefixLength > 31)
    return false;
  const TIPv4 Mask = ~TIPv4{0} << (32 - Own.PrefixLength);
  if ((Target & Mask) != (Own.Address & Mask))
    return false;
  if (Own.PrefixLength == 31)
    return true;
  const TIPv4 Host = Target & ~Mask;
  return Host != 0 && Host != ~Mask;
}

bool IsSpecialAddress(TIPv4 Target)
{
  const unsigned First = Target >> 24;
  return First == 0 || First == 127 || First >= 224;
}

std::variant<TSendPlan, platform::EHelperRefusal> CheckRequest(std::span<const TInterfaceState> Interfaces,
                                                               const platform::THelperRequest& Request,
                                                               const std::optional<TConnectedRoute>& Route)
{
  using platform::EHelperRefusal;
  const auto It = std::find_if(Interfaces.begin(), Interfaces.end(),
                               [&](const TInterfaceState& I) { return I.IfIndex == Request.IfIndex; });
  if (It == Interfaces.end())
    return EHelperRefusal::UnknownInterface;
  const TInterfaceState& I = *It;
  const bool ZeroMac = std::all_of(I.HardwareAddress.begin(), I.HardwareAddress.end(), [](auto B) { return B == 0; });
  // The size test must precede the read of byte 0, whose low bit marks a group address, and it
  // bounds the copy into SourceMac.
  if ((I.Flags & IFF_UP) == 0 || (I.Flags & (IFF_LOOPBACK | IFF_NOARP)) != 0 || I.Type != ARPHRD_ETHER ||
      I.HardwareAddress.size() != 6 || ZeroMac || (I.HardwareAddress[0] & 1) != 0)
    return EHelperRefusal::InterfaceUnusable;

  const TIPv4 Target = Request.Target;
  const bool OwnOrBroadcast = std::any_of(I.Addresses.begin(), I.Addresses.end(), [&](const TInterfaceAddress& A) {
    return A.Address == Target || (A.Broadcast != 0 && A.Broadcast == Target);
  });
  if (OwnOrBroadcast || IsSpecialAddress(Target))
    return EHelperRefusal::TargetNotAllowed;
  // A /32 is compared directly because IsHostOfSubnet rejects that length.
  const bool Connects = Route && Route->IfIndex == I.IfIndex &&
                        (Route->PrefixLength == 32 ? Route->Prefix == Target
                                                   : IsHostOfSubnet({Route->Prefix, Route->PrefixLength}, Target));
  // Past this point Route holds a value and front() has an element to return.
  if (!Connects || I.Addresses.empty())
    return EHelperRefusal::TargetNotAllowed;
  TIPv4 Source = I.Addresses.front().Address;
  const auto Holding = std::find_if(I.Addresses.begin(), I.Addresses.end(),
                                    [&](const TInterfaceAddress& A) { return IsHostOfSubnet(A, Target); });
  if (Holding != I.Addresses.end())
    Source = Holding->Address;
  // A preferred source that this interface does not hold is ignored, and the choice above stands.
  if (std::any_of(I.Addresses.begin(), I.Addresses.end(),
                  [&](const TInterfaceAddress& A) { return A.Address == Route->PreferredSource; }))
    Source = Route->PreferredSource;
  TSendPlan Plan{I.IfIndex, Target, Source, {}};
  std::copy(I.HardwareAddress.begin(), I.HardwareAddress.end(), Plan.SourceMac.begin());
  return Plan;
}

} // namespace vireloc::helper
