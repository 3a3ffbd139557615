// Reverse name lookup on Windows: Winsock's GetNameInfoW with NI_NAMEREQD,
// which asks the hosts file, DNS and the other name services the system uses
// (TDnsQueryNames turns to it only when DNS's answer cannot be read).
// The name comes as UTF-16 and is given as UTF-8, whatever the code page.
// Winsock is started once per process, on the first lookup, and never
// stopped: a scan thread may still be looking up a name when the process ends.
#pragma once

#include "platform/NetServices.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <functional>

namespace vireloc::platform {

// The calls a lookup makes. The system's in the product, fakes in tests.
struct TWinsockCalls {
  // Whether Winsock is started (WSAStartup succeeded); starts it the first time.
  std::function<bool()> Started;
  // GetNameInfoW's own signature (UTF-16 names).
  std::function<int(const sockaddr* Address, socklen_t AddressLength, wchar_t* Host, DWORD HostLength, wchar_t* Service,
                    DWORD ServiceLength, int Flags)>
      GetNameInfo;
};

// The system's calls: WSAStartup 2.2 once per process (thread-safe) and GetNameInfoW.
TWinsockCalls SystemWinsockCalls();

class TWinsockNames final : public TNameService {
public:
  explicit TWinsockNames(TWinsockCalls Calls = SystemWinsockCalls());
  // The name GetNameInfoW gives in UTF-8, or the empty text when Winsock could not be
  // started or the lookup failed (no name is a failure, not the address text).
  std::string NameOf(TIPv4 Address) override;

private:
  const TWinsockCalls Calls;
};

} // namespace vireloc::platform
