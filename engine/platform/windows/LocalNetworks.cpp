#include "platform/windows/AdapterList.h"

#include "AddressText.h"

#include <cstdint>

namespace vireloc::platform {
namespace {

// The size Microsoft suggests for a first call: most systems' list fits.
constexpr ULONG FirstSize = 15 * 1024;
constexpr int Attempts = 4;

std::string MaskText(unsigned PrefixLength)
{
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. For 24 the shift
  // is 8, giving 0xFFFFFF00, or 255.255.255.0. The caller keeps PrefixLength at 32 or below, or
  // the subtraction would wrap.
  return ShortIPToString(PrefixLength == 0 ? 0 : ~TIPv4{0} << (32 - PrefixLength));
}

} // namespace

std::vector<TLocalAdapter> AdaptersFrom(const IP_ADAPTER_ADDRESSES* First)
{
  std::vector<TLocalAdapter> Adapters;
  for (const IP_ADAPTER_ADDRESSES* A = First; A; A = A->Next) {
    if (A->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
      continue; // GetAdaptersInfo's list never holds it
    TLocalAdapter Adapter{A->AdapterName ? A->AdapterName : "", {}};
    for (const IP_ADAPTER_UNICAST_ADDRESS* U = A->FirstUnicastAddress; U; U = U->Next) {
      const SOCKET_ADDRESS& S = U->Address;
      if (!S.lpSockaddr || S.lpSockaddr->sa_family != AF_INET ||
          S.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)) || U->OnLinkPrefixLength > 32)
        continue;
      const auto* In = reinterpret_cast<const sockaddr_in*>(S.lpSockaddr);
      Adapter.Addresses.push_back({ShortIPToString(ntohl(In->sin_addr.s_addr)), MaskText(U->OnLinkPrefixLength)});
    }
    if (!Adapter.Addresses.empty())
      Adapters.push_back(std::move(Adapter));
  }
  return Adapters;
}

std::optional<std::vector<TLocalAdapter>> ListLocalAdapters(const TGetAdaptersFunction& GetAdapters)
{
  constexpr ULONG Flags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME;
  ULONG Size = FirstSize;
  for (int I = 0; I < Attempts; ++I) {
    // 8-byte units: the list's structures need that alignment.
    std::vector<std::uint64_t> Buffer((Size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    // Reports the rounded-up capacity: a need of 15361 bytes takes 1921 units, so 15368 bytes are
    // offered.
    Size = static_cast<ULONG>(Buffer.size() * sizeof(std::uint64_t));
    auto* List = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data());
    switch (GetAdapters(AF_INET, Flags, nullptr, List, &Size)) {
    case NO_ERROR:
      return AdaptersFrom(List);
    case ERROR_NO_DATA:
      return std::vector<TLocalAdapter>{};
    case ERROR_BUFFER_OVERFLOW:
      continue; // Size now holds what the list needs
    default:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::vector<TLocalAdapter>> ListLocalAdapters() { return ListLocalAdapters(GetAdaptersAddresses); }

} // namespace vireloc::platform
