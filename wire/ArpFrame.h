// ARP over Ethernet for IPv4, as pure functions over bytes: building a request
// frame and reading a received frame. No system calls, no state.
#pragma once

#include "AddressText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vireloc::platform {

inline constexpr std::uint16_t ArpRequestOp = 1;
inline constexpr std::uint16_t ArpReplyOp = 2;

// Ethernet header (14) + ARP for Ethernet/IPv4 (28), padded with zeros to the
// Ethernet minimum of 60 bytes (without the frame check sequence).
inline constexpr std::size_t ArpFrameLength = 42;
inline constexpr std::size_t ArpPaddedFrameLength = 60;

// The fields of an Ethernet/IPv4 ARP packet; addresses first byte first,
// IPv4 addresses in host byte order.
struct TArpPacket {
  TMacBytes EtherSource{};
  std::uint16_t Operation = 0;
  TMacBytes SenderMac{};
  TIPv4 SenderIp = 0;
  TMacBytes TargetMac{};
  TIPv4 TargetIp = 0;
};

// A broadcast "who has TargetIp, tell SenderIp" request from SenderMac.
std::array<std::uint8_t, ArpPaddedFrameLength> BuildArpRequest(const TMacBytes& SenderMac, TIPv4 SenderIp,
                                                               TIPv4 TargetIp);

// Reads an Ethernet II frame carrying ARP for Ethernet (htype 1, hlen 6) and
// IPv4 (ptype 0x0800, plen 4), operation request or reply. Bytes after the ARP
// packet (padding, trailers) are ignored. None for anything shorter, of
// another type or otherwise malformed.
std::optional<TArpPacket> ParseArpFrame(std::span<const std::uint8_t> Frame);

// Whether Packet answers our request for Asked, sent from OurIp: a reply
// (not a request, not a gratuitous announcement) whose sender is Asked, whose
// target is OurIp, and whose sender MAC is a usable unicast address.
bool IsAnswerTo(const TArpPacket& Packet, TIPv4 Asked, TIPv4 OurIp);

} // namespace vireloc::platform
