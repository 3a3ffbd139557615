// The local networks on Linux, from the kernel's address table: every IPv4
// address, grouped by interface (its index) in the order the kernel first
// reports each interface, an interface's addresses in the kernel's order
// whatever their labels ("eth0:1" is eth0), each with its prefix length turned
// into a dotted mask: the order of `ip -4 addr`.
#pragma once

#include "linux/Rtnetlink.h"
#include "platform/LocalNetworks.h"

#include <functional>
#include <vector>

namespace vireloc::platform {

// The adapters of one address dump; NameOf names an interface by its index
// (empty when it has none any more).
std::vector<TLocalAdapter> AdaptersFrom(const std::vector<TInterfaceAddressEntry>& Entries,
                                        const std::function<std::string(int IfIndex)>& NameOf);

} // namespace vireloc::platform
