// libFuzzer target: any bytes through the readers of a host's own answers
// (a PTR answer by multicast DNS or LLMNR, a NetBIOS node status), with the
// identifier taken from the input so that most inputs reach past it. Reads
// must stay inside the input, and whatever name comes out must keep the
// readers' promises.
#include "DnsMessage.h"
#include "NetbiosStatus.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
  using namespace vireloc::platform;
  if (Size < 2)
    return 0;
  const auto Id = static_cast<std::uint16_t>(Data[0] << 8 | Data[1]);
  const std::span Message(Data, Size);
  if (const auto Name = ParsePtrAnswer(Message, Id, 0x0A000107)) {
    if (Name->empty() || Name->size() > 253 || Name->front() == '.' || Name->back() == '.')
      __builtin_trap();
    std::size_t Label = 0;
    for (const char C : *Name) {
      const auto Byte = static_cast<unsigned char>(C);
      if (Byte < 0x20 || Byte == 0x7F)
        __builtin_trap();
      if (C == '.' && Label == 0)
        __builtin_trap(); // an empty label
      Label = C == '.' ? 0 : Label + 1;
      if (Label > 63)
        __builtin_trap();
    }
  }
  if (const auto Name = ParseNodeStatusAnswer(Message, Id)) {
    if (Name->empty() || Name->size() > 15 || Name->back() == ' ')
      __builtin_trap();
    for (const char C : *Name)
      if (C < 0x20 || C > 0x7E)
        __builtin_trap();
  }
  return 0;
}
