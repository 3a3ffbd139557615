// What a hardware address's own bits say about it (its scope), and the
// French texts that the window's MAC tooltip and the terminal command's maker
// column show for it. No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireloc::common {

// A hardware address, first byte first (the engine's TMacBytes is this type).
using TMacOctets = std::array<std::uint8_t, 6>;

// What the two low bits of the first byte say about an address. A group
// address is never a station's own, so Group (and Broadcast, all ones) wins
// over Local when both bits are set.
enum class EMacScope { Universal, Local, Group, Broadcast };

EMacScope ScopeOf(const TMacOctets& Mac);

// The French line the MAC cell's tooltip shows for a scope; empty for Universal.
std::string_view ScopeText(EMacScope Scope);

// The vendor part of a MAC cell's tooltip: the scope line (if any), then
// "Fabricant : <Vendor>" (if Vendor is not empty), '\n' between them. A
// locally administered address of a registered block (Vendor not empty) says
// only its maker. Empty when there is nothing to say (a universal address of
// unknown maker).
std::string MacTooltip(const TMacOctets& Mac, std::string_view Vendor);

} // namespace vireloc::common
