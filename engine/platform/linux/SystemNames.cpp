// The name service on Linux: the system resolver, with lookups overlapped,
// and the hosts it does not name asked themselves.
#include "platform/HostNameQueries.h"
#include "platform/NetServices.h"
#include "platform/OverlappedNames.h"
#include "platform/linux/ReverseLookup.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>

namespace vireloc::platform {

namespace {

// Descriptors this process may hold, raised towards what the system allows:
// every running lookup holds a socket of the resolver's, every host being
// asked three. The process waits with poll everywhere, never select, so a
// descriptor above 1024 is no trouble.
rlim_t DescriptorBudget()
{
  rlimit Limit{};
  if (getrlimit(RLIMIT_NOFILE, &Limit) != 0)
    return 1024;
  const rlim_t Wanted = std::min<rlim_t>(Limit.rlim_max, 8192);
  if (Limit.rlim_cur < Wanted) {
    rlimit Raised = Limit;
    Raised.rlim_cur = Wanted;
    if (setrlimit(RLIMIT_NOFILE, &Raised) == 0)
      Limit = Raised;
  }
  return Limit.rlim_cur;
}

} // namespace

// Lookups of addresses that answered during a scan start as each answer
// arrives, all of them at once up to the cap, so a slow or dead DNS server
// costs one resolver timeout, not one per round of workers. The cap is a
// generous bound on threads and sockets: answers arrive at most at the ARP
// pace (1000 a second), so 1024 lookups at once cover a /16 where thousands
// of hosts answer, each lookup waiting its full 10 s (glibc's 5 s x 2).
std::shared_ptr<TNameService> MakeSystemNameService(bool AskHosts)
{
  const rlim_t Budget = DescriptorBudget();
  const rlim_t Spare = Budget > 512 ? Budget - 256 : Budget / 2; // for everything else the process opens
  const auto Workers = static_cast<std::size_t>(std::clamp<rlim_t>(Spare / 2, 8, 1024));
  THostNameQueries::TSettings Settings;
  Settings.MaxHosts = static_cast<std::size_t>(std::clamp<rlim_t>(Spare / 2 / 3, 4, 256));
  auto Hosts = AskHosts ? std::make_unique<THostNameQueries>(MakeSystemNameQueryTransport(), Settings) : nullptr;
  return std::make_shared<TOverlappedNames>(std::make_shared<TReverseLookup>(), Workers, 4096, std::chrono::seconds(60),
                                            std::move(Hosts));
}

} // namespace vireloc::platform
