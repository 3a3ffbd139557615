#include "platform/windows/ArpRouter.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace vireloc::platform {

TWindowsArpRouter::TWindowsArpRouter(std::function<TWindowsRoutes()> R, std::function<TClock::time_point()> N)
    : Read(std::move(R)), Now(std::move(N))
{}

TArpRoute TWindowsArpRouter::Classify(TIPv4 Address)
{
  std::lock_guard Guard(Lock);
  const auto At = Now();
  if (!HasRead || At - ReadAt > ReadInterval) {
    Tables = Read();
    ReadAt = At;
    HasRead = true;
  }
  TArpRoute R;
  if (const auto It = Tables.Own.find(Address); It != Tables.Own.end()) {
    R.Kind = TArpRoute::Own;
    R.OwnMac = It->second;
    return R;
  }
  const TWindowsRoutes::TRoute* Best = nullptr;
  for (const auto& Row : Tables.Routes)
    if ((Address & Row.Mask) == Row.Dest &&
        (!Best || Row.Mask > Best->Mask || (Row.Mask == Best->Mask && Row.Metric < Best->Metric)))
      Best = &Row;
  if (!Best || !Best->Direct || (Address >> 24) == 127)
    return R;
  R.Kind = TArpRoute::OnLink;
  R.Target.IfIndex = Best->IfIndex;
  R.Target.Address = Address;
  return R;
}

TWindowsRoutes ReadSystemRoutes()
{
  TWindowsRoutes T;
  ULONG Size = 16 * 1024;
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    std::vector<std::uint64_t> Buffer((Size + 7) / 8); // 8-byte units: the list's alignment
    Size = static_cast<ULONG>(Buffer.size() * 8);
    auto* List = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data());
    const ULONG Flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    const ULONG Result = GetAdaptersAddresses(AF_INET, Flags, nullptr, List, &Size);
    if (Result == ERROR_BUFFER_OVERFLOW)
      continue;
    if (Result == NO_ERROR)
      for (const IP_ADAPTER_ADDRESSES* A = List; A; A = A->Next) {
        TMacBytes Mac{};
        std::memcpy(Mac.data(), A->PhysicalAddress, std::min<std::size_t>(A->PhysicalAddressLength, Mac.size()));
        for (const IP_ADAPTER_UNICAST_ADDRESS* U = A->FirstUnicastAddress; U; U = U->Next)
          if (U->Address.lpSockaddr && U->Address.lpSockaddr->sa_family == AF_INET)
            T.Own.emplace(ntohl(reinterpret_cast<const sockaddr_in*>(U->Address.lpSockaddr)->sin_addr.s_addr), Mac);
      }
    break;
  }
  ULONG TableSize = 0;
  std::vector<std::uint64_t> Table;
  for (int Attempt = 0; Attempt < 4; ++Attempt) {
    auto* Rows = Table.empty() ? nullptr : reinterpret_cast<MIB_IPFORWARDTABLE*>(Table.data());
    const DWORD Result = GetIpForwardTable(Rows, &TableSize, FALSE);
    if (Result == ERROR_INSUFFICIENT_BUFFER) {
      Table.assign((TableSize + 7) / 8, 0);
      TableSize = static_cast<ULONG>(Table.size() * 8);
      continue;
    }
    if (Result == NO_ERROR && Rows)
      for (DWORD I = 0; I < Rows->dwNumEntries; ++I) {
        const MIB_IPFORWARDROW& F = Rows->table[I];
        const TIPv4 NextHop = ntohl(F.dwForwardNextHop);
        // On-link: a direct route, one without a gateway, or whose next hop is one of our own addresses.
        const bool Direct = F.dwForwardType == MIB_IPROUTE_TYPE_DIRECT || NextHop == 0 || T.Own.count(NextHop) > 0;
        T.Routes.push_back({ntohl(F.dwForwardDest), ntohl(F.dwForwardMask), F.dwForwardMetric1,
                            static_cast<int>(F.dwForwardIfIndex), Direct});
      }
    break;
  }
  return T;
}

} // namespace vireloc::platform
