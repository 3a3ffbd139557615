/*
 * Checks how TDnsQueryNames turns an IPv4 address into a host name, through a TDnsQueryCalls whose
 * two functions are lambdas, so the table cases need no DNS server. Each case builds a record
 * chain in memory, lets the fake query hand it over with a status, then compares the name
 * returned, the question asked and the number of frees. A second test passes in another
 * TNameService and checks which status turns to it. The last test uses the system's own calls.
 */
#include "platform/windows/DnsQueryNames.h"

#include "WithoutNetwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vireloc;
using namespace vireloc::platform;

namespace {

// One record of a fake answer.
struct TRecord {
  WORD Type;
  DNS_SECTION Section;
  std::wstring Host;
};

TEST(DnsQueryNamesTest, ResultsMapToTheContract)
{
  // Ten characters past the limit: a reader that went on to the terminator would return more
  // letters than the case expects.
  const std::wstring Long(DNS_MAX_NAME_BUFFER_LENGTH + 10, L'a');
  const struct {
    const char* Name;
    DNS_STATUS Status;
    std::vector<TRecord> Records;
    std::string Expected; // UTF-8
  } Cases[] = {
      {"a name", 0, {{DNS_TYPE_PTR, DnsSectionAnswer, L"pc1.lab.test"}}, "pc1.lab.test"},
      {"a final dot", 0, {{DNS_TYPE_PTR, DnsSectionAnswer, L"pc1.lab.test."}}, "pc1.lab.test"},
      {"a name beyond any code page",
       0,
       {{DNS_TYPE_PTR, DnsSectionAnswer, L"caf\u00e9-\u4e2d-\U0001F600.lab.test"}},
       "caf\xC3\xA9-\xE4\xB8\xAD-\xF0\x9F\x98\x80.lab.test"},
      {"a CNAME first, then the PTR",
       0,
       {{DNS_TYPE_CNAME, DnsSectionAnswer, L"alias.lab.test"}, {DNS_TYPE_PTR, DnsSectionAnswer, L"pc2.lab.test"}},
       "pc2.lab.test"},
      {"a PTR among the additional records only", 0, {{DNS_TYPE_PTR, DnsSectionAddtional, L"autre.test"}}, ""},
      {"a lone surrogate", 0, {{DNS_TYPE_PTR, DnsSectionAnswer, std::wstring(L"pc") + wchar_t(0xD800)}}, ""},
      {"no name", DNS_ERROR_RCODE_NAME_ERROR, {}, ""},
      {"server unreachable", ERROR_TIMEOUT, {}, ""},
      {"an unterminated name is read to the longest a name can be",
       0,
       {{DNS_TYPE_PTR, DnsSectionAnswer, Long}},
       std::string(DNS_MAX_NAME_BUFFER_LENGTH, 'a')},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Sized once, before any link is taken: pNext points at elements of this vector, so it must
    // not grow afterwards.
    std::vector<DNS_RECORDW> Records(C.Records.size());
    for (std::size_t I = 0; I < Records.size(); ++I) {
      Records[I].wType = C.Records[I].Type;
      Records[I].Flags.S.Section = static_cast<unsigned char>(C.Records[I].Section & 3);
      // The cast only suits the field's type. The text stays owned by the case, which outlives the
      // lookup.
      Records[I].Data.PTR.pNameHost = const_cast<PWSTR>(C.Records[I].Host.c_str());
      Records[I].pNext = I + 1 < Records.size() ? &Records[I + 1] : nullptr;
    }
    std::wstring Asked;
    DWORD Options = 0;
    WORD Type = 0;
    int Freed = 0;
    TDnsQueryCalls Fake;
    Fake.Query = [&](PCWSTR Name, WORD T, DWORD O, PDNS_RECORD* Results) {
      Asked = Name;
      Type = T;
      Options = O;
      *Results = Records.empty() ? nullptr : reinterpret_cast<PDNS_RECORD>(Records.data());
      return C.Status;
    };
    Fake.Free = [&](PDNS_RECORD) { ++Freed; };
    TDnsQueryNames Names(Fake);
    EXPECT_EQ(Names.NameOf(0x0A000105), C.Expected);
    EXPECT_EQ(Asked, L"5.1.0.10.in-addr.arpa"); // 10.0.1.5
    EXPECT_EQ(Type, DNS_TYPE_PTR);
    EXPECT_EQ(Options, static_cast<DWORD>(DNS_QUERY_NO_NETBT | DNS_QUERY_NO_MULTICAST)); // DNS alone, hosts file read
    // A list handed over is freed exactly once, even when its name is refused (the lone surrogate
    // gives "" and still one free). A null list is not freed.
    EXPECT_EQ(Freed, Records.empty() ? 0 : 1);
  }
}

// An answer the system could not read (Wine's dnsapi, for every PTR answer)
// is read by the other lookup; no other failure turns to it.
TEST(DnsQueryNamesTest, AnUnreadableAnswerIsAskedOfTheOtherLookup)
{
  // Answers a name that no fake query here gives, so the result tells which lookup was used, and
  // counts its calls.
  class TOther final : public TNameService {
  public:
    std::string NameOf(TIPv4) override { return ++Calls, "autre.lab.test"; }
    int Calls = 0;
  };
  // Status 0 with a null list is a success without records: it too must give "" and leave the
  // other lookup alone.
  for (const DNS_STATUS Status : {DNS_STATUS(DNS_ERROR_BAD_PACKET), DNS_STATUS(DNS_ERROR_RCODE_NAME_ERROR),
                                  DNS_STATUS(ERROR_TIMEOUT), DNS_STATUS(0)}) {
    TDnsQueryCalls Fake;
    Fake.Query = [&](PCWSTR, WORD, DWORD, PDNS_RECORD* Results) {
      *Results = nullptr;
      return Status;
    };
    Fake.Free = [](PDNS_RECORD) {};
    auto Other = std::make_shared<TOther>();
    TDnsQueryNames Names(Fake, Other);
    const bool Unreadable = Status == DNS_ERROR_BAD_PACKET;
    EXPECT_EQ(Names.NameOf(0x0A000105), Unreadable ? "autre.lab.test" : "") << Status;
    EXPECT_EQ(Other->Calls, Unreadable ? 1 : 0) << Status;
  }
}

// The system's own calls, where Wine implements them (inside a network
// namespace without network, as scripts/windows-tests.sh runs them).
TEST(DnsQueryNamesTest, SystemLookups)
{
  if (!testsupport::WithoutNetwork())
    GTEST_SKIP() << "this process has a network: an unknown address's lookup could leave the machine";
  TDnsQueryNames Names;
  EXPECT_EQ(Names.NameOf(0xC0000201), ""); // 192.0.2.1 (documentation range): no name, not the address text
}

} // namespace
