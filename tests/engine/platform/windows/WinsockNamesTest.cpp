#include "platform/windows/WinsockNames.h"

#include "WithoutNetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

using namespace vireloc;
using namespace vireloc::platform;

namespace {

TEST(WinsockNamesTest, ResultsMapToTheContract)
{
  const std::wstring Long(NI_MAXHOST, L'a');
  const struct {
    const char* Name;
    bool Started;
    int Result;
    std::wstring Host; // written into the buffer, cut to its size, unterminated when it fills it
    std::string Expected; // UTF-8
    int Calls;
  } Cases[] = {
      {"a name", true, 0, L"pc1.lab.test", "pc1.lab.test", 1},
      {"a name beyond any code page", true, 0, L"caf\u00e9-\u4e2d-\U0001F600.lab.test",
       "caf\xC3\xA9-\xE4\xB8\xAD-\xF0\x9F\x98\x80.lab.test", 1},
      {"a lone surrogate", true, 0, std::wstring(L"pc") + wchar_t(0xD800), "", 1},
      {"no name", true, WSAHOST_NOT_FOUND, L"", "", 1},
      {"no name, server unreachable", true, WSATRY_AGAIN, L"", "", 1},
      {"an error after writing", true, WSAEFAULT, L"partial", "", 1},
      {"a name filling the buffer", true, 0, Long, std::string(NI_MAXHOST, 'a'), 1},
      {"Winsock not started", false, 0, L"pc1.lab.test", "", 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    int Calls = 0, Flags = 0;
    socklen_t Length = 0;
    sockaddr_in Asked{};
    TWinsockCalls Fake;
    Fake.Started = [&] { return C.Started; };
    Fake.GetNameInfo = [&](const sockaddr* A, socklen_t L, wchar_t* Host, DWORD HostLength, wchar_t* Service,
                           DWORD ServiceLength, int F) {
      ++Calls;
      Length = L;
      Flags = F;
      std::memcpy(&Asked, A, sizeof Asked);
      EXPECT_EQ(Service, nullptr);
      EXPECT_EQ(ServiceLength, 0u);
      const std::size_t Written = std::min<std::size_t>(C.Host.size() + 1, HostLength);
      std::wmemcpy(Host, C.Host.c_str(), Written);
      return C.Result;
    };
    TWinsockNames Names(Fake);
    EXPECT_EQ(Names.NameOf(0x0A000105), C.Expected);
    ASSERT_EQ(Calls, C.Calls);
    if (Calls == 0)
      continue;
    EXPECT_EQ(Asked.sin_family, AF_INET);
    EXPECT_EQ(Asked.sin_addr.s_addr, htonl(0x0A000105)); // 10.0.1.5
    EXPECT_EQ(Length, static_cast<socklen_t>(sizeof(sockaddr_in)));
    EXPECT_EQ(Flags, NI_NAMEREQD); // no name is a failure, not the address text back
  }
}

// The system's own calls, where Wine implements them (inside a network
// namespace without network, as scripts/windows-tests.sh runs them).
TEST(WinsockNamesTest, SystemLookups)
{
  ASSERT_TRUE(SystemWinsockCalls().Started());
  TWinsockNames Names;
  EXPECT_FALSE(Names.NameOf(0x7F000001).empty()); // 127.0.0.1, from the hosts file
  if (!testsupport::WithoutNetwork())
    GTEST_SKIP() << "this process has a network: an unknown address's lookup could leave the machine";
  EXPECT_EQ(Names.NameOf(0xC0000201), ""); // 192.0.2.1 (documentation range): no name, not the address text
}

} // namespace
