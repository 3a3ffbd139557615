// Reverse name lookup on Windows: Winsock's getnameinfo with NI_NAMEREQD,
// which asks the hosts file, DNS and the other name services the system uses.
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
  // getnameinfo's own signature (ANSI names, in the system's code page).
  std::function<int(const sockaddr* Address, socklen_t AddressLength, char* Host, DWORD HostLength, char* Service,
                    DWORD ServiceLength, int Flags)>
      GetNameInfo;
};

// The system's calls: WSAStartup 2.2 once per process (thread-safe) and getnameinfo.
TWinsockCalls SystemWinsockCalls();

class TWinsockNames final : public TNameService {
public:
  explicit TWinsockNames(TWinsockCalls Calls = SystemWinsockCalls());
  // The name getnameinfo gives, or the empty text when Winsock could not be
  // started or the lookup failed (no name is a failure, not the address text).
  std::string NameOf(TIPv4 Address) override;

private:
  const TWinsockCalls Calls;
};

} // namespace vireloc::platform
