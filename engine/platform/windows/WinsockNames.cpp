#include "platform/windows/WinsockNames.h"

#include "windows/WideText.h"

#include <cwchar>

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
  Calls.GetNameInfo = GetNameInfoW;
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
  wchar_t Host[NI_MAXHOST] = {};
  const int Rc =
      Calls.GetNameInfo(reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa, Host, NI_MAXHOST, nullptr, 0, NI_NAMEREQD);
  if (Rc != 0)
    return {};
  const int Length = static_cast<int>(wcsnlen(Host, NI_MAXHOST)); // never read past the buffer
  if (Length == 0)
    return {};
  // A lone surrogate (not UTF-16) is no name, rather than a name with U+FFFD.
  return common::Utf8FromWide(std::wstring_view(Host, static_cast<std::size_t>(Length)), common::EBadUtf16::Refuse)
      .value_or(std::string());
}

} // namespace vireloc::platform
