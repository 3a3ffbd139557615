/*
 * Classes a hardware address by its bits and builds the French tooltip from that class and the
 * maker's name.
 */
#include "MacScope.h"

#include <algorithm>

namespace vireloc::common {

EMacScope ScopeOf(const TMacOctets& Mac)
{
  // Must come first: FF-FF-FF-FF-FF-FF has the group bit set too and would end as Group.
  if (std::all_of(Mac.begin(), Mac.end(), [](std::uint8_t B) { return B == 0xFF; }))
    return EMacScope::Broadcast;
  if (Mac[0] & 0x01)
    return EMacScope::Group;
  // Reached only with the group bit clear: a first byte of 0x02 is Local, 0x03 already Group.
  if (Mac[0] & 0x02)
    return EMacScope::Local;
  return EMacScope::Universal;
}

std::string_view ScopeText(EMacScope Scope)
{
  switch (Scope) {
  case EMacScope::Local:
    return "Adresse administr\u00e9e localement (souvent al\u00e9atoire)";
  case EMacScope::Group:
    return "Adresse de groupe (multicast)";
  case EMacScope::Broadcast:
    return "Adresse de diffusion (broadcast)";
  case EMacScope::Universal:
    break;
  }
  return {};
}

std::string MacTooltip(const TMacOctets& Mac, std::string_view Vendor)
{
  const EMacScope Scope = ScopeOf(Mac);
  // A registered block with the local bit set names its maker instead.
  std::string Text(Scope == EMacScope::Local && !Vendor.empty() ? std::string_view() : ScopeText(Scope));
  if (!Vendor.empty()) {
    if (!Text.empty())
      Text += '\n';
    Text += "Fabricant : ";
    Text += Vendor;
  }
  return Text;
}

} // namespace vireloc::common
