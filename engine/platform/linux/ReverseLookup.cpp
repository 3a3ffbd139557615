#include "platform/linux/ReverseLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vireloc::platform {

TNameService::TSystemAnswer TReverseLookup::AskSystem(TIPv4 Address)
{
  sockaddr_in Sa{};
  Sa.sin_family = AF_INET;
  Sa.sin_addr.s_addr = htonl(Address);
  char Host[NI_MAXHOST];
  // NI_NAMEREQD: no name is a failure, not the address text back.
  const int Rc =
      getnameinfo(reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa, Host, sizeof Host, nullptr, 0, NI_NAMEREQD);
  if (Rc == 0)
    return {std::string(Host), true};
  return {std::string(), Rc == EAI_NONAME};
}

} // namespace vireloc::platform
