#include "platform/windows/DnsQueryNames.h"

#include "DnsMessage.h"
#include "windows/WideText.h"

#include <cwchar>

namespace vireloc::platform {

TDnsQueryCalls SystemDnsQueryCalls()
{
  TDnsQueryCalls Calls;
  Calls.Query = [](PCWSTR Name, WORD Type, DWORD Options, PDNS_RECORD* Results) {
    return DnsQuery_W(Name, Type, Options, nullptr, Results, nullptr);
  };
  Calls.Free = [](PDNS_RECORD Results) { DnsRecordListFree(Results, DnsFreeRecordList); };
  return Calls;
}

TDnsQueryNames::TDnsQueryNames(TDnsQueryCalls C, std::shared_ptr<TNameService> U)
    : Calls(std::move(C)), Unreadable(std::move(U))
{}

std::string TDnsQueryNames::NameOf(TIPv4 Address)
{
  const std::string Reverse = ReverseName(Address); // ASCII
  const std::wstring Asked(Reverse.begin(), Reverse.end());
  PDNS_RECORD Results = nullptr;
  const DNS_STATUS Status = Calls.Query(Asked.c_str(), DNS_TYPE_PTR, DnsOnlyOptions, &Results);
  std::string Name;
  if (Status == 0) {
    for (const DNS_RECORDW* R = reinterpret_cast<const DNS_RECORDW*>(Results); R != nullptr; R = R->pNext) {
      if (R->wType != DNS_TYPE_PTR || R->Flags.S.Section != DnsSectionAnswer || R->Data.PTR.pNameHost == nullptr)
        continue;
      std::wstring_view Host(R->Data.PTR.pNameHost, wcsnlen(R->Data.PTR.pNameHost, DNS_MAX_NAME_BUFFER_LENGTH));
      if (!Host.empty() && Host.back() == L'.')
        Host.remove_suffix(1);
      // A lone surrogate (not UTF-16) is no name, rather than a name with U+FFFD.
      Name = common::Utf8FromWide(Host, common::EBadUtf16::Refuse).value_or(std::string());
      break;
    }
  }
  if (Results != nullptr)
    Calls.Free(Results);
  if (Status == DNS_ERROR_BAD_PACKET && Unreadable)
    return Unreadable->NameOf(Address);
  return Name;
}

} // namespace vireloc::platform
