// The local networks on Windows, from GetAdaptersAddresses: each adapter with
// at least one IPv4 unicast address, in the order the system lists them, its
// addresses in list order, each with its on-link prefix length turned into a
// dotted mask; the loopback adapter left out, as GetAdaptersInfo leaves it.
// Adapters are named by their system name (a GUID text).
#pragma once

#include "platform/LocalNetworks.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <functional>

namespace vireloc::platform {

// GetAdaptersAddresses' own signature. The system's in the product, fakes in tests.
using TGetAdaptersFunction =
    std::function<ULONG(ULONG Family, ULONG Flags, void* Reserved, IP_ADAPTER_ADDRESSES* Adapters, ULONG* Size)>;

// The adapters of one GetAdaptersAddresses list (First may be null). The
// loopback adapter, and entries that are not IPv4 or whose prefix length is
// above 32, are left out.
std::vector<TLocalAdapter> AdaptersFrom(const IP_ADAPTER_ADDRESSES* First);

// Asks GetAdapters for the IPv4 list, growing the buffer as it asks (the list
// may grow between two calls). No adapter at all is an empty list; any other
// error, or a list that keeps outgrowing the buffer, is none.
std::optional<std::vector<TLocalAdapter>> ListLocalAdapters(const TGetAdaptersFunction& GetAdapters);

} // namespace vireloc::platform
