// The name service on Windows: DNS alone, with lookups overlapped, and the
// hosts it does not name asked themselves, as on Linux.
#include "platform/HostNameQueries.h"
#include "platform/NetServices.h"
#include "platform/OverlappedNames.h"
#include "platform/windows/DnsQueryNames.h"
#include "platform/windows/WinsockNames.h"

#include <memory>

namespace vireloc::platform {

// Lookups of addresses that answered during a scan start as each answer
// arrives, all of them at once up to the cap, so a slow or dead DNS server
// costs one resolver timeout, not one per round of workers (see the Linux
// twin for the cap; Windows has no descriptor limit to mind).
std::shared_ptr<TNameService> MakeSystemNameService(bool AskHosts)
{
  auto Hosts = AskHosts ? std::make_unique<THostNameQueries>(MakeSystemNameQueryTransport()) : nullptr;
  // Wine's dnsapi reads no PTR answer (DNS_ERROR_BAD_PACKET): Winsock's lookup then reads it.
  auto Dns = std::make_shared<TDnsQueryNames>(SystemDnsQueryCalls(), std::make_shared<TWinsockNames>());
  return std::make_shared<TOverlappedNames>(std::move(Dns), 1024, 4096, std::chrono::seconds(60), std::move(Hosts));
}

} // namespace vireloc::platform
