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

// Winsock for the datagrams. A socket serves DatagramsPerSocket datagrams,
// then is closed and replaced: a datagram waiting for its address to resolve
// counts against its socket's send buffer, so one socket for a whole scan
// would refuse sends once a few hundred addresses are being resolved, while a
// socket for each datagram costs three system calls more each (slow under
// Wine, where each goes through its server).
class TDatagramSender {
public:
  TDatagramSender()
  {
    WSADATA Data;
    Started = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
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
  bool Valid()
  {
    std::lock_guard Guard(Lock);
    return Started && Open();
  }
  bool Send(TIPv4 Address)
  {
    std::lock_guard Guard(Lock);
    if (Sent >= DatagramsPerSocket) {
      closesocket(Socket);
      Socket = INVALID_SOCKET;
    }
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(DiscardPort);
    To.sin_addr.s_addr = htonl(Address);
    const char Byte = 0;
    // A socket that refuses (an error left by an earlier datagram's ICMP
    // answer, a full buffer) is replaced once.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      if (!Open())
        return false;
      ++Sent;
      if (sendto(Socket, &Byte, 1, 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 1)
        return true;
      closesocket(Socket);
      Socket = INVALID_SOCKET;
    }
    return false;
  }

private:
  static constexpr int DatagramsPerSocket = 32;

  bool Open() // under Lock: a non-blocking socket, or false
  {
    if (Socket != INVALID_SOCKET)
      return true;
    const SOCKET S = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (S == INVALID_SOCKET)
      return false;
    u_long NonBlocking = 1;
    if (ioctlsocket(S, static_cast<long>(FIONBIO), &NonBlocking) != 0) {
      closesocket(S);
      return false;
    }
    Socket = S;
    Sent = 0;
    return true;
  }

  bool Started = false;
  std::mutex Lock;
  SOCKET Socket = INVALID_SOCKET;
  int Sent = 0; // datagrams sent through Socket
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

// Where each address can be asked, from the host's addresses (their adapters'
// MACs) and its IPv4 routes, read together and again every few seconds: a
// system call per address is slow under Wine (each reads the whole tables),
// and the read-ahead classifies addresses one after the other. An address is
// asked where its best route (longest prefix, then lowest metric) reaches it
// directly, on that route's interface; the host's own addresses answer their
// adapter's MAC.
class TWindowsArpRouter final : public TArpRouter {
public:
  TArpRoute Classify(TIPv4 Address) override
  {
    std::lock_guard Guard(Lock);
    const auto Now = std::chrono::steady_clock::now();
    if (!Read || Now - ReadAt > std::chrono::seconds(5)) {
      ReadAll();
      ReadAt = Now;
      Read = true;
    }
    TArpRoute R;
    if (const auto It = Own.find(Address); It != Own.end()) {
      R.Kind = TArpRoute::Own;
      R.OwnMac = It->second;
      return R;
    }
    const TRouteRow* Best = nullptr;
    for (const TRouteRow& Row : Routes)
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

private:
  struct TRouteRow {
    TIPv4 Dest = 0;
    TIPv4 Mask = 0; // contiguous: a longer prefix is a larger number
    unsigned long Metric = 0;
    int IfIndex = 0;
    bool Direct = false;
  };

  void ReadAll()
  {
    Own.clear();
    Routes.clear();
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
              Own.emplace(ntohl(reinterpret_cast<const sockaddr_in*>(U->Address.lpSockaddr)->sin_addr.s_addr), Mac);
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
          const bool Direct = F.dwForwardType == MIB_IPROUTE_TYPE_DIRECT || NextHop == 0 || Own.count(NextHop) > 0;
          Routes.push_back({ntohl(F.dwForwardDest), ntohl(F.dwForwardMask), F.dwForwardMetric1,
                            static_cast<int>(F.dwForwardIfIndex), Direct});
        }
      break;
    }
  }

  std::mutex Lock;
  bool Read = false;
  std::chrono::steady_clock::time_point ReadAt{};
  std::map<TIPv4, TMacBytes> Own;
  std::vector<TRouteRow> Routes;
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
