// The system calls behind Windows' neighbour table (TIpNetApi): the table's
// read and an interface's retransmit time.
#include "platform/windows/IpNetSystem.h"

#include <winsock2.h>
#include <ws2tcpip.h> // before iphlpapi.h: the neighbour table's declarations need ws2ipdef.h
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace vireloc::platform {

std::optional<std::vector<TIpNetRow>> SystemReadTable()
{
  MIB_IPNET_TABLE2* Table = nullptr;
  if (GetIpNetTable2(AF_INET, &Table) != NO_ERROR || Table == nullptr)
    return std::nullopt;
  std::vector<TIpNetRow> Rows;
  Rows.reserve(Table->NumEntries);
  for (ULONG I = 0; I < Table->NumEntries; ++I) {
    const MIB_IPNET_ROW2& R = Table->Table[I];
    if (R.Address.si_family != AF_INET)
      continue;
    TIpNetRow Row;
    Row.IfIndex = static_cast<int>(R.InterfaceIndex);
    Row.Address = ntohl(R.Address.Ipv4.sin_addr.s_addr);
    Row.State = static_cast<int>(R.State);
    Row.MacLength = std::min<unsigned>(R.PhysicalAddressLength, static_cast<unsigned>(Row.Mac.size()));
    std::memcpy(Row.Mac.data(), R.PhysicalAddress, Row.MacLength);
    Rows.push_back(Row);
  }
  FreeMibTable(Table);
  return Rows;
}

// GetIpInterfaceEntry, looked up at run time: Wine's iphlpapi lacks it.
std::optional<std::chrono::milliseconds> SystemRetransmitTime(int IfIndex)
{
  using TGetEntry = NETIO_STATUS(WINAPI*)(MIB_IPINTERFACE_ROW*);
  static const auto GetEntry = [] {
    const HMODULE Module = GetModuleHandleW(L"iphlpapi.dll");
    return Module ? reinterpret_cast<TGetEntry>(
                        reinterpret_cast<void (*)()>(GetProcAddress(Module, "GetIpInterfaceEntry")))
                  : nullptr;
  }();
  if (GetEntry == nullptr)
    return std::nullopt;
  MIB_IPINTERFACE_ROW Row{};
  Row.Family = AF_INET;
  Row.InterfaceIndex = static_cast<NET_IFINDEX>(IfIndex);
  if (GetEntry(&Row) != NO_ERROR || Row.RetransmitTime == 0)
    return std::nullopt;
  return std::chrono::milliseconds(Row.RetransmitTime);
}

} // namespace vireloc::platform
