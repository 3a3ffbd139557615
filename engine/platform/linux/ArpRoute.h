// Where an address can be asked, by the kernel's routing and link tables:
// the service's first decision for every address it is given.
#pragma once

#include "platform/arp/ArpMechanism.h"

namespace vireloc::platform {

// Classifies Address by the kernel's route to it: OnLink when it lies on a
// directly connected link that is up, Ethernet-like (6-byte addresses) and
// does ARP; Own when one of this host's Ethernet-like interfaces holds it;
// Unreachable otherwise (via a gateway, broadcast, loopback, no route, or a
// failed query). Sends nothing on any link.
TArpRoute ClassifyArpAddress(TIPv4 Address);

} // namespace vireloc::platform
