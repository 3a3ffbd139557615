#include "platform/windows/SendArpService.h"

#include "platform/ArpServing.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vireloc::platform {

bool AskSendArp(const TSendArpFunction& SendArp, TIPv4 Address, TMacBytes& Mac)
{
  ULONG Buffer[2] = {};
  ULONG Length = sizeof Buffer;
  if (SendArp(htonl(Address), 0, Buffer, &Length) != NO_ERROR || Length == 0)
    return false;
  std::memcpy(Mac.data(), Buffer, std::min<std::size_t>(Length, Mac.size()));
  return true;
}

namespace {

// A call made ahead, over by the time the read-ahead hands it on.
class TSendArpHold final : public TArpHold {
public:
  TSendArpHold(bool F, const TMacBytes& M) : Found(F), Mac(M) {}
  bool Answered() const override { return Found; }
  bool Done() const override { return true; }
  const bool Found;
  const TMacBytes Mac;
};

} // namespace

TSendArpService::TSendArpService(TSendArpFunction S, std::size_t Workers, std::size_t Limit, TAnswered Answered)
    : SendArp(std::move(S)),
      Ahead(
          [](TIPv4 A) {
            return TArpRoute{TArpRoute::OnLink, {}, {0, A, 0, {}}};
          },
          [this](const TArpTarget& T) {
            // Bytes a short answer does not give stay 0xFF, as in the caller's own buffer.
            TMacBytes Mac;
            Mac.fill(0xFF);
            const bool Found = AskSendArp(SendArp, T.Address, Mac);
            return std::make_unique<TSendArpHold>(Found, Mac);
          },
          Limit, std::move(Answered), Workers)
{}

void TSendArpService::BeginRange(TIPv4 First, std::uint32_t Count) { Ahead.BeginRange(First, Count); }

void TSendArpService::EndRange(TIPv4 First, std::uint32_t Count) { Ahead.EndRange(First, Count); }

bool TSendArpService::Resolve(TIPv4 Address, TMacBytes& Mac)
{
  const auto Claim = Ahead.Claim(Address);
  if (!Claim.Hold)
    return AskSendArp(SendArp, Address, Mac);
  const auto& Call = static_cast<const TSendArpHold&>(*Claim.Hold);
  if (!Call.Found)
    return false;
  Mac = Call.Mac;
  return true;
}

namespace {

// SendARP is Windows' only mechanism: it serves from the start, and the
// window's tooltip says so before the first scan too.
[[maybe_unused]] const bool SendArpServes = (SetArpServing(EArpServing::SendArp), true);

// The system's SendARP, as the seam's type.
unsigned long SystemSendArp(unsigned long DestIP, unsigned long SrcIP, void* MacAddr, unsigned long* PhyAddrLen)
{
  return SendARP(DestIP, SrcIP, MacAddr, PhyAddrLen);
}

// Whether the system service works ahead: on unless the environment variable
// VIRELOC_ARP_READAHEAD is "0" (for comparisons with a plain sequential scan).
bool ReadAheadWanted()
{
  const char* V = std::getenv("VIRELOC_ARP_READAHEAD");
  return V == nullptr || std::strcmp(V, "0") != 0;
}

// Calls in flight ahead of the scan threads, and answers kept for them. A
// silent address holds its worker for the system's whole ARP timeout (about
// three seconds), so the pool, not the wire, sets the pace of a sparse subnet.
constexpr std::size_t AheadWorkers = 32;
constexpr std::size_t AheadLimit = 128;

} // namespace

std::shared_ptr<TArpService> MakeSystemArpService()
{
  return std::make_shared<TSendArpService>(SystemSendArp, ReadAheadWanted() ? AheadWorkers : 0, AheadLimit,
                                           [](TIPv4 A) { NameService().Prefetch(A); });
}

} // namespace vireloc::platform
