// libFuzzer target: any bytes through the helper's message parsers, and every
// request they accept through the helper's checks. A message is read only
// when it is exactly the canonical form of what was read (encoding it again
// gives the same bytes), never as both a request and a report, and a request
// that passes the checks goes only from the interface's own address to a host
// of one of its subnets.
#include "RequestCheck.h"
#include "ArpHelperProtocol.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace vireloc;

namespace {

const std::vector<helper::TInterfaceState>& Interfaces()
{
  static const std::vector<helper::TInterfaceState> I = {
      {1, IFF_UP | IFF_LOOPBACK, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, {{0x7F000001, 8}}, {}},
      {4,
       IFF_UP | IFF_BROADCAST,
       ARPHRD_ETHER,
       {2, 0x56, 0x4C, 0xFF, 0, 0xC8},
       {{0xC0A800C8, 24}, {0x0A000000, 31}},
       {{0xC0A80000, 24, 0xC0A800C8}, {0x0A000000, 31, 0x0A000000}}},
      {5,
       IFF_UP | IFF_BROADCAST,
       ARPHRD_ETHER,
       {2, 0x56, 0x4C, 0xFF, 1, 0xFA},
       {{0x0A4D0FFA, 20}},
       {{0x0A4D0000, 20, 0x0A4D0FFA}}},
      {6, IFF_BROADCAST, ARPHRD_ETHER, {2, 0, 0, 0, 0, 6}, {{0x0A010001, 24}}, {{0x0A010000, 24, 0x0A010001}}},
  };
  return I;
}

bool SameBytes(const platform::THelperMessage& M, std::span<const std::uint8_t> Data)
{
  return Data.size() == M.size() && std::equal(M.begin(), M.end(), Data.begin());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
  const std::span<const std::uint8_t> Bytes(Data, Size);
  const auto Request = platform::ParseHelperRequest(Bytes);
  const auto Report = platform::ParseHelperReport(Bytes);
  if (Request && Report)
    __builtin_trap();
  if (Report && !SameBytes(platform::EncodeHelperReport(*Report), Bytes))
    __builtin_trap();
  if (!Request)
    return 0;
  if (!SameBytes(platform::EncodeHelperRequest(*Request), Bytes) || Request->IfIndex <= 0)
    __builtin_trap();
  const auto Checked = helper::CheckRequest(Interfaces(), *Request);
  if (const auto* Plan = std::get_if<helper::TSendPlan>(&Checked)) {
    const auto& I = *std::find_if(Interfaces().begin(), Interfaces().end(),
                                  [&](const auto& S) { return S.IfIndex == Plan->IfIndex; });
    const bool FromOwn = std::any_of(I.Addresses.begin(), I.Addresses.end(), [&](const auto& A) {
      return A.Address == Plan->Source && helper::IsHostOfSubnet(A, Plan->Target);
    });
    if (Plan->IfIndex != Request->IfIndex || Plan->Target != Request->Target || !FromOwn ||
        Plan->Target == Plan->Source || (I.Flags & IFF_UP) == 0 || I.Type != ARPHRD_ETHER)
      __builtin_trap();
  }
  return 0;
}
