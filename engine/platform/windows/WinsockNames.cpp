#include "platform/windows/WinsockNames.h"

#include "platform/OverlappedNames.h"

#include <cstring>

namespace vireloc::platform {

TWinsockCalls SystemWinsockCalls()
{
  TWinsockCalls Calls;
  Calls.Started = [] {
    // A function-local static: started by the first caller, all others wait for it.
    static const bool Ready = [] {
      WSADATA Data;
      return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    }();
    return Ready;
  };
  Calls.GetNameInfo = getnameinfo;
  return Calls;
}

TWinsockNames::TWinsockNames(TWinsockCalls C) : Calls(std::move(C)) {}

std::string TWinsockNames::NameOf(TIPv4 Address)
{
  if (!Calls.Started())
    return {};
  sockaddr_in Sa{};
  Sa.sin_family = AF_INET;
  Sa.sin_addr.s_addr = htonl(Address);
  char Host[NI_MAXHOST] = {};
  const int Rc =
      Calls.GetNameInfo(reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa, Host, sizeof Host, nullptr, 0, NI_NAMEREQD);
  if (Rc != 0)
    return {};
  return std::string(Host, strnlen(Host, sizeof Host)); // never read past the buffer
}

// Lookups of addresses that answered during a scan start early, on a pool, so
// that a slow or dead DNS server costs its delay once per pool round rather
// than once per host.
std::shared_ptr<TNameService> MakeSystemNameService()
{
  return std::make_shared<TOverlappedNames>(std::make_shared<TWinsockNames>());
}

} // namespace vireloc::platform
