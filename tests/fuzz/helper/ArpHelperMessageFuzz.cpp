// libFuzzer target: any bytes through the helper's message parsers, and every
// request they accept through the helper's checks. A message is read only
// when it is exactly the canonical form of what was read (encoding it again
// gives the same bytes), never as both a request and a report, and a request
// that passes the checks goes only from the interface's own address to a host
// of the prefix that the kernel's route lookup connects on that interface.
#include "RequestCheck.h"
#include "ArpHelperProtocol.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

using namespace vireloc;

namespace {

const std::vector<helper::TInterfaceState>& Interfaces()
{
  static const std::vector<helper::TInterfaceState> I = {
      {1, IFF_UP | IFF_LOOPBACK, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, {{0x7F000001, 8}}},
      {4,
       IFF_UP | IFF_BROADCAST,
       ARPHRD_ETHER,
       {2, 0x56, 0x4C, 0xFF, 0, 0xC8},
       {{0xC0A800C8, 24, 0xC0A80080}, {0x0A000000, 31}}},
      {5, IFF_UP | IFF_BROADCAST, ARPHRD_ETHER, {2, 0x56, 0x4C, 0xFF, 1, 0xFA}, {{0x0A4D0FFA, 20}}},
      {6, IFF_BROADCAST, ARPHRD_ETHER, {2, 0, 0, 0, 0, 6}, {{0x0A010001, 24}}}, // down
  };
  return I;
}

// The kernel's connected routes, as its lookup would select them: the longest
// prefix holding the target; one of them names a source that is not the
// interface's own.
std::optional<helper::TConnectedRoute> Lookup(TIPv4 Target)
{
  static const std::vector<helper::TConnectedRoute> Routes = {
      {4, 0xC0A80000, 24, 0xC0A800C8}, {4, 0x0A000000, 31, 0},          {5, 0x0A4D0000, 20, 0x0A4D0FFA},
      {6, 0x0A010000, 24, 0x0A010001}, {4, 0xAC100000, 16, 0x0B0B0B0B},
  };
  std::optional<helper::TConnectedRoute> Best;
  for (const auto& R : Routes) {
    const TIPv4 Mask = R.PrefixLength == 0 ? 0 : ~TIPv4{0} << (32 - R.PrefixLength);
    if ((Target & Mask) == R.Prefix && (!Best || R.PrefixLength > Best->PrefixLength))
      Best = R;
  }
  return Best;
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
  const auto Route = Lookup(Request->Target);
  const auto Checked = helper::CheckRequest(Interfaces(), *Request, Route);
  if (const auto* Plan = std::get_if<helper::TSendPlan>(&Checked)) {
    const auto& I = *std::find_if(Interfaces().begin(), Interfaces().end(),
                                  [&](const auto& S) { return S.IfIndex == Plan->IfIndex; });
    const bool FromOwn =
        std::any_of(I.Addresses.begin(), I.Addresses.end(), [&](const auto& A) { return A.Address == Plan->Source; });
    const bool OnTheRoute =
        Route && Route->IfIndex == Plan->IfIndex &&
        (Route->PrefixLength == 32 ? Route->Prefix == Plan->Target
                                   : helper::IsHostOfSubnet({Route->Prefix, Route->PrefixLength}, Plan->Target));
    if (Plan->IfIndex != Request->IfIndex || Plan->Target != Request->Target || !FromOwn || !OnTheRoute ||
        Plan->Target == Plan->Source || (I.Flags & IFF_UP) == 0 || I.Type != ARPHRD_ETHER)
      __builtin_trap();
  }
  return 0;
}
