// The local networks from getifaddrs: every IPv4 entry with a netmask, grouped
// by interface in the order the system first reports each interface, the
// addresses of one interface in list order.
#include "platform/LocalNetworks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace vireloc::platform {

namespace {

std::string DottedQuad(const sockaddr* Address)
{
  char Text[INET_ADDRSTRLEN] = {};
  const auto* In = reinterpret_cast<const sockaddr_in*>(Address);
  if (!inet_ntop(AF_INET, &In->sin_addr, Text, sizeof Text))
    return {};
  return Text;
}

} // namespace

std::optional<std::vector<TLocalAdapter>> ListLocalAdapters()
{
  ifaddrs* Raw = nullptr;
  if (getifaddrs(&Raw) != 0)
    return std::nullopt;
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> List(Raw, &freeifaddrs);

  std::vector<TLocalAdapter> Adapters;
  for (const ifaddrs* Entry = List.get(); Entry; Entry = Entry->ifa_next) {
    if (!Entry->ifa_addr || Entry->ifa_addr->sa_family != AF_INET || !Entry->ifa_netmask || !Entry->ifa_name)
      continue;
    const std::string Name = Entry->ifa_name;
    auto Adapter =
        std::find_if(Adapters.begin(), Adapters.end(), [&](const TLocalAdapter& A) { return A.Name == Name; });
    if (Adapter == Adapters.end())
      Adapter = Adapters.insert(Adapters.end(), TLocalAdapter{Name, {}});
    Adapter->Addresses.push_back({DottedQuad(Entry->ifa_addr), DottedQuad(Entry->ifa_netmask)});
  }
  return Adapters;
}

} // namespace vireloc::platform
