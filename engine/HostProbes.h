// The two host probes. Both take an address text, block until the platform
// answers, and give the empty text on any failure; neither throws.
#pragma once

#include <string>

namespace vireloc {

// The MAC text of the host holding the address, by an ARP request; empty if none answered.
std::string MacFromIP(const std::string& AddressText);

// The host's name by a reverse lookup; empty if none is known.
std::string IPAddrToName(const std::string& AddressText);

} // namespace vireloc
