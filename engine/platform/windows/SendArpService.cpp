/*
 * Resolves addresses through blocking SendARP calls, some of them made ahead. BeginRange and
 * EndRange pass the announced ranges to Ahead, whose calls leave their outcome in a TSendArpHold.
 * Resolve claims such an outcome first and makes the call on its own thread only when there is
 * none.
 */
#include "platform/windows/SendArpService.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

namespace vireloc::platform {

bool AskSendArp(const TSendArpFunction& SendArp, TIPv4 Address, TMacBytes& Mac)
{
  ULONG Buffer[2] = {};
  ULONG Length = sizeof Buffer;
  if (SendArp(htonl(Address), 0, Buffer, &Length) != NO_ERROR || Length == 0)
    return false;
  // Buffer has room for eight bytes and Mac for six, so a longer answer is cut.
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
            // Each address counts as on-link, since SendARP itself fails for the others; the call
            // below needs only the target's Address.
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
  // The cast holds because the callback given to Ahead creates only TSendArpHold.
  const auto& Call = static_cast<const TSendArpHold&>(*Claim.Hold);
  // A failure found ahead is final: the address is not asked again.
  if (!Call.Found)
    return false;
  Mac = Call.Mac;
  return true;
}

} // namespace vireloc::platform
