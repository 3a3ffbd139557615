// libFuzzer target: any bytes through the ARP frame reader, and whatever it
// accepts through the answer check. Reads must stay inside the input.
#include "ArpFrame.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
  using namespace vireloc::platform;
  const auto Packet = ParseArpFrame(std::span(Data, Size));
  if (Packet) {
    // A parsed packet answers its own sender at most, and never when it is a request.
    const bool Answer = IsAnswerTo(*Packet, Packet->SenderIp, Packet->TargetIp);
    if (Answer && Packet->Operation != ArpReplyOp)
      __builtin_trap();
    // Building a request from the fields read and parsing it back is lossless.
    const auto Frame = BuildArpRequest(Packet->SenderMac, Packet->SenderIp, Packet->TargetIp);
    const auto Again = ParseArpFrame(Frame);
    if (!Again || Again->SenderMac != Packet->SenderMac || Again->SenderIp != Packet->SenderIp ||
        Again->TargetIp != Packet->TargetIp || Again->Operation != ArpRequestOp)
      __builtin_trap();
  }
  return 0;
}
