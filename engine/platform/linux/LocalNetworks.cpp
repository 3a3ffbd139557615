#include "platform/linux/AdapterList.h"

#include <net/if.h>

#include <algorithm>
#include <system_error>

namespace vireloc::platform {

std::vector<TLocalAdapter> AdaptersFrom(const std::vector<TInterfaceAddressEntry>& Entries,
                                        const std::function<std::string(int IfIndex)>& NameOf)
{
  std::vector<int> Order; // interface indexes, in the order first met
  std::vector<TLocalAdapter> Adapters;
  for (const TInterfaceAddressEntry& E : Entries) {
    const auto It = std::find(Order.begin(), Order.end(), E.IfIndex);
    const auto At = static_cast<std::size_t>(It - Order.begin());
    if (It == Order.end()) {
      Order.push_back(E.IfIndex);
      Adapters.push_back({NameOf(E.IfIndex), {}});
    }
    const TIPv4 Mask = E.PrefixLength <= 0 ? 0 : ~TIPv4{0} << (32 - std::min(E.PrefixLength, 32));
    Adapters[At].Addresses.push_back({ShortIPToString(E.Address), ShortIPToString(Mask)});
  }
  return Adapters;
}

std::optional<std::vector<TLocalAdapter>> ListLocalAdapters()
{
  std::optional<std::vector<TInterfaceAddressEntry>> Entries;
  try {
    TRtnetlinkSocket Socket;
    Entries = AllAddresses(Socket);
  } catch (const std::system_error&) {
    return std::nullopt; // no rtnetlink socket: no list, as a failed enumeration
  }
  if (!Entries)
    return std::nullopt;
  return AdaptersFrom(*Entries, [](int IfIndex) {
    char Name[IF_NAMESIZE] = {};
    return std::string(if_indextoname(static_cast<unsigned>(IfIndex), Name) ? Name : "");
  });
}

} // namespace vireloc::platform
