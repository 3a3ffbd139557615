// The ARP service on Windows. Windows' neighbour table serves: a datagram
// makes the system resolve each address and GetIpNetTable2 gives the outcome,
// so silent addresses wait out their time together instead of one SendARP
// call (about 3 s) each per thread. SendARP serves where no datagram can be
// sent or the table cannot be read. The route to each address (GetBestRoute)
// decides whether it can be asked on the wire at all; the host's own
// addresses answer their adapter's MAC.
#include "platform/ArpServing.h"
#include "platform/arp/NeighbourTableArp.h"
#include "platform/arp/RoutedArpService.h"
#include "platform/windows/IpNetTable.h"
#include "platform/windows/SendArpService.h"

#include <winsock2.h>
#include <ws2tcpip.h> // before iphlpapi.h: the neighbour table's declarations need ws2ipdef.h
#include <iphlpapi.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace vireloc::platform {
namespace {

// What the window says before the first scan: the choice that will be made
// unless this system cannot send a datagram.
[[maybe_unused]] const bool TableServes = (SetArpServing(EArpServing::WindowsNeighbourTable), true);

constexpr u_short DiscardPort = 9;

// One non-blocking UDP socket, shared by every resolution (sendto is thread-safe).
class TDatagramSender {
public:
  TDatagramSender()
  {
    WSADATA Data;
    Started = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    if (!Started)
      return;
    Socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    u_long NonBlocking = 1;
    if (Socket != INVALID_SOCKET && ioctlsocket(Socket, static_cast<long>(FIONBIO), &NonBlocking) != 0) {
      closesocket(Socket);
      Socket = INVALID_SOCKET;
    }
  }
  ~TDatagramSender()
  {
    if (Socket != INVALID_SOCKET)
      closesocket(Socket);
    if (Started)
      WSACleanup();
  }
  TDatagramSender(const TDatagramSender&) = delete;
  TDatagramSender& operator=(const TDatagramSender&) = delete;
  bool Valid() const { return Socket != INVALID_SOCKET; }
  bool Send(TIPv4 Address) const
  {
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(DiscardPort);
    To.sin_addr.s_addr = htonl(Address);
    const char Byte = 0;
    return sendto(Socket, &Byte, 1, 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 1;
  }

private:
  bool Started = false;
  SOCKET Socket = INVALID_SOCKET;
};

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

// The host's IPv4 addresses and their adapters' MACs, read again every few seconds.
class TOwnAddresses {
public:
  std::optional<TMacBytes> MacOf(TIPv4 Address)
  {
    std::lock_guard Guard(Lock);
    const auto Now = std::chrono::steady_clock::now();
    if (!Read || Now - ReadAt > std::chrono::seconds(5)) {
      ReadAll();
      ReadAt = Now;
      Read = true;
    }
    const auto It = Macs.find(Address);
    if (It == Macs.end())
      return std::nullopt;
    return It->second;
  }

private:
  void ReadAll()
  {
    Macs.clear();
    ULONG Size = 16 * 1024;
    for (int Attempt = 0; Attempt < 4; ++Attempt) {
      std::vector<std::uint64_t> Buffer((Size + 7) / 8);
      Size = static_cast<ULONG>(Buffer.size() * 8);
      auto* List = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(Buffer.data());
      const ULONG Flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
      const ULONG Result = GetAdaptersAddresses(AF_INET, Flags, nullptr, List, &Size);
      if (Result == ERROR_BUFFER_OVERFLOW)
        continue;
      if (Result != NO_ERROR)
        return;
      for (const IP_ADAPTER_ADDRESSES* A = List; A; A = A->Next) {
        TMacBytes Mac{};
        std::memcpy(Mac.data(), A->PhysicalAddress, std::min<std::size_t>(A->PhysicalAddressLength, Mac.size()));
        for (const IP_ADAPTER_UNICAST_ADDRESS* U = A->FirstUnicastAddress; U; U = U->Next)
          if (U->Address.lpSockaddr && U->Address.lpSockaddr->sa_family == AF_INET)
            Macs.emplace(ntohl(reinterpret_cast<const sockaddr_in*>(U->Address.lpSockaddr)->sin_addr.s_addr), Mac);
      }
      return;
    }
  }

  std::mutex Lock;
  bool Read = false;
  std::chrono::steady_clock::time_point ReadAt{};
  std::map<TIPv4, TMacBytes> Macs;
};

// Own addresses first; then an address is asked where the system's best
// route reaches it directly (no gateway), on that route's interface.
class TWindowsArpRouter final : public TArpRouter {
public:
  TArpRoute Classify(TIPv4 Address) override
  {
    TArpRoute R;
    if (const auto Mac = Own.MacOf(Address)) {
      R.Kind = TArpRoute::Own;
      R.OwnMac = *Mac;
      return R;
    }
    MIB_IPFORWARDROW Row{};
    if (GetBestRoute(htonl(Address), 0, &Row) != NO_ERROR)
      return R;
    const TIPv4 NextHop = ntohl(Row.dwForwardNextHop);
    const bool Direct = Row.dwForwardType == MIB_IPROUTE_TYPE_DIRECT || NextHop == 0 || NextHop == Address;
    if (!Direct || (Address >> 24) == 127)
      return R;
    R.Kind = TArpRoute::OnLink;
    R.Target.IfIndex = static_cast<int>(Row.dwForwardIfIndex);
    R.Target.Address = Address;
    return R;
  }

private:
  TOwnAddresses Own;
};

// SendARP's own signature, the system's function.
unsigned long SystemSendArp(unsigned long DestIP, unsigned long SrcIP, void* MacAddr, unsigned long* PhyAddrLen)
{
  return SendARP(DestIP, SrcIP, MacAddr, PhyAddrLen);
}

// SendARP calls in flight ahead of the scan threads, and answers kept for
// them: a silent address holds its worker for the system's whole ARP timeout.
constexpr std::size_t SendArpWorkers = 32;
constexpr std::size_t SendArpLimit = 128;

} // namespace

std::shared_ptr<TArpService> MakeSystemArpService()
{
  const bool ReadAhead = ArpReadAheadWanted();
  auto Sender = std::make_shared<TDatagramSender>();
  if (Sender->Valid() && SystemReadTable()) {
    TIpNetApi Api{SystemReadTable, [Sender](TIPv4 A) { return Sender->Send(A); }, SystemRetransmitTime};
    auto Mechanism = std::make_unique<TNeighbourTableArp>(std::make_unique<TIpNetTable>(std::move(Api)));
    SetArpServing(EArpServing::WindowsNeighbourTable);
    return std::make_shared<TRoutedArpService>(std::make_unique<TWindowsArpRouter>(), std::move(Mechanism), ReadAhead);
  }
  SetArpServing(EArpServing::SendArp);
  return std::make_shared<TSendArpService>(SystemSendArp, ReadAhead ? SendArpWorkers : 0, SendArpLimit,
                                           [](TIPv4 A) { NameService().Prefetch(A); });
}

} // namespace vireloc::platform
