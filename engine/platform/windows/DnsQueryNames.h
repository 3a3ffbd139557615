// Reverse name lookup on Windows from DNS alone: DnsQuery_W for the PTR
// record of the address's in-addr.arpa name, with NetBIOS and multicast left
// out (DNS_QUERY_NO_NETBT, DNS_QUERY_NO_MULTICAST), so that the host is asked
// itself in the same way on every platform (THostNameQueries), and not by
// whichever name services this Windows adds to its own lookup. The hosts file
// is still read, as it is on Linux. The name comes as UTF-16 and is given as
// UTF-8, whatever the code page.
#pragma once

#include "platform/NetServices.h"

#include <windows.h>
#include <windns.h>

#include <functional>

namespace vireloc::platform {

// The calls a lookup makes. The system's in the product, fakes in tests.
struct TDnsQueryCalls {
  // DnsQuery_W's own signature (the reserved argument left out).
  std::function<DNS_STATUS(PCWSTR Name, WORD Type, DWORD Options, PDNS_RECORD* Results)> Query;
  // Frees what Query gave (DnsRecordListFree).
  std::function<void(PDNS_RECORD Results)> Free;
};

// DnsQuery_W and DnsRecordListFree.
TDnsQueryCalls SystemDnsQueryCalls();

// The options every lookup asks with: DNS alone, the hosts file included.
inline constexpr DWORD DnsOnlyOptions = DNS_QUERY_STANDARD | DNS_QUERY_NO_NETBT | DNS_QUERY_NO_MULTICAST;

class TDnsQueryNames final : public TNameService {
public:
  // Unreadable: asked instead when DnsQuery_W says the answer could not be
  // read (DNS_ERROR_BAD_PACKET), as Wine's dnsapi says of every PTR answer;
  // none: no name then.
  explicit TDnsQueryNames(TDnsQueryCalls Calls = SystemDnsQueryCalls(),
                          std::shared_ptr<TNameService> Unreadable = nullptr);
  // The first PTR record of the answer section in UTF-8, without a final
  // dot; the empty text when the lookup failed, none came, or the name is
  // empty or not well-formed UTF-16.
  std::string NameOf(TIPv4 Address) override;

private:
  const TDnsQueryCalls Calls;
  const std::shared_ptr<TNameService> Unreadable;
};

} // namespace vireloc::platform
