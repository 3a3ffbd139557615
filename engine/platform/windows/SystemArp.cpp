// The ARP service on Windows and the choice of its mechanism. Windows'
// neighbour table serves: a datagram (DatagramSender) makes the system
// resolve each address and GetIpNetTable2 (IpNetSystem) gives the outcome, so
// silent addresses wait out their time together instead of one SendARP call
// (about 3 s) each per thread. SendARP serves where no datagram can be sent or
// the table cannot be read. The router (ArpRouter) decides whether an address
// can be asked on the wire at all; the host's own addresses answer their
// adapter's MAC.
#include "platform/ArpServing.h"
#include "platform/arp/NeighbourTableArp.h"
#include "platform/arp/RoutedArpService.h"
#include "platform/windows/ArpRouter.h"
#include "platform/windows/DatagramSender.h"
#include "platform/windows/IpNetSystem.h"
#include "platform/windows/IpNetTable.h"
#include "platform/windows/SendArpService.h"

#include <winsock2.h>
#include <iphlpapi.h>

namespace vireloc::platform {
namespace {

// What the window says before the first scan: the choice that will be made
// unless this system cannot send a datagram.
[[maybe_unused]] const bool TableServes = (SetArpServing(EArpServing::WindowsNeighbourTable), true);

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
