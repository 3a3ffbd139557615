/*
 * Builds and reads ARP frames at fixed byte offsets, with numbers in network byte order on the
 * wire and host order in the program. Reading first proves the length, then the types, and only
 * then copies the fields. The answer test works on a packet already read and decides whether it
 * settles one particular question.
 */
#include "ArpFrame.h"

#include <algorithm>

namespace vireloc::platform {
namespace {

constexpr std::uint16_t EtherTypeArp = 0x0806;
constexpr std::uint16_t HardwareEthernet = 1;
constexpr std::uint16_t ProtocolIPv4 = 0x0800;
constexpr std::size_t EtherHeaderLength = 14;

void Put16(std::uint8_t* P, std::uint16_t V)
{
  P[0] = static_cast<std::uint8_t>(V >> 8);
  P[1] = static_cast<std::uint8_t>(V);
}

void Put32(std::uint8_t* P, std::uint32_t V)
{
  for (int I = 0; I < 4; ++I)
    P[I] = static_cast<std::uint8_t>(V >> (24 - 8 * I));
}

std::uint16_t Get16(const std::uint8_t* P) { return static_cast<std::uint16_t>((P[0] << 8) | P[1]); }

std::uint32_t Get32(const std::uint8_t* P)
{
  return (std::uint32_t{P[0]} << 24) | (std::uint32_t{P[1]} << 16) | (std::uint32_t{P[2]} << 8) | std::uint32_t{P[3]};
}

TMacBytes GetMac(const std::uint8_t* P)
{
  TMacBytes M;
  std::copy_n(P, M.size(), M.begin());
  return M;
}

} // namespace

std::array<std::uint8_t, ArpPaddedFrameLength> BuildArpRequest(const TMacBytes& SenderMac, TIPv4 SenderIp,
                                                               TIPv4 TargetIp)
{
  std::array<std::uint8_t, ArpPaddedFrameLength> F{};
  std::uint8_t* P = F.data();
  std::fill_n(P, 6, std::uint8_t{0xFF}); // Ethernet destination: broadcast
  std::copy(SenderMac.begin(), SenderMac.end(), P + 6);
  Put16(P + 12, EtherTypeArp);
  // Offsets now count from the ARP header: the target address at P + 24 is at frame bytes 38 to
  // 41.
  P += EtherHeaderLength;
  Put16(P, HardwareEthernet);
  Put16(P + 2, ProtocolIPv4);
  P[4] = 6;
  P[5] = 4;
  Put16(P + 6, ArpRequestOp);
  std::copy(SenderMac.begin(), SenderMac.end(), P + 8);
  Put32(P + 14, SenderIp);
  // Target hardware address stays zero: it is what we ask for.
  Put32(P + 24, TargetIp);
  return F;
}

std::optional<TArpPacket> ParseArpFrame(std::span<const std::uint8_t> Frame)
{
  // This one check covers the reads below, the last of which ends at byte 41, the 42nd.
  if (Frame.size() < ArpFrameLength)
    return std::nullopt;
  const std::uint8_t* P = Frame.data();
  if (Get16(P + 12) != EtherTypeArp)
    return std::nullopt;
  TArpPacket A;
  A.EtherSource = GetMac(P + 6);
  P += EtherHeaderLength;
  if (Get16(P) != HardwareEthernet || Get16(P + 2) != ProtocolIPv4 || P[4] != 6 || P[5] != 4)
    return std::nullopt;
  A.Operation = Get16(P + 6);
  if (A.Operation != ArpRequestOp && A.Operation != ArpReplyOp)
    return std::nullopt;
  A.SenderMac = GetMac(P + 8);
  A.SenderIp = Get32(P + 14);
  A.TargetMac = GetMac(P + 18);
  A.TargetIp = Get32(P + 24);
  return A;
}

bool IsAnswerTo(const TArpPacket& Packet, TIPv4 Asked, TIPv4 OurIp)
{
  const bool AllZero = std::all_of(Packet.SenderMac.begin(), Packet.SenderMac.end(), [](auto B) { return B == 0; });
  // The lowest bit of the first byte marks a group address: 01-00-5E-00-00-01 has it,
  // 00-0C-29-3E-5A-7F does not.
  const bool Group = (Packet.SenderMac[0] & 1) != 0; // multicast or broadcast
  // Comparing sender with target matters when Asked equals OurIp: an announcement of that address
  // would pass the two tests before it.
  return Packet.Operation == ArpReplyOp && Packet.SenderIp == Asked && Packet.TargetIp == OurIp &&
         Packet.SenderIp != Packet.TargetIp && !AllZero && !Group;
}

} // namespace vireloc::platform
