/*
 * Opens a packet socket for ARP on one interface, broadcasts requests through it and reads frames
 * back one at a time. BuildArpRequest and ParseArpFrame handle the frame's bytes, while the code
 * here handles the socket and its link-layer addresses. The caller passes the descriptor to each
 * send and receive, so nothing is kept between calls.
 */
#include "PacketSocket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace vireloc::platform {

common::TFileDescriptor OpenArpLinkSocket(int IfIndex)
{
  common::TFileDescriptor Fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!Fd.Valid())
    return Fd;
  sockaddr_ll Sll{};
  Sll.sll_family = AF_PACKET;
  Sll.sll_protocol = htons(ETH_P_ARP);
  Sll.sll_ifindex = IfIndex;
  if (bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0)
    Fd.Reset();
  return Fd;
}

bool SendArpRequest(int Fd, int IfIndex, const TMacBytes& SourceMac, TIPv4 Source, TIPv4 Target)
{
  const auto Frame = BuildArpRequest(SourceMac, Source, Target);
  sockaddr_ll To{};
  To.sll_family = AF_PACKET;
  To.sll_protocol = htons(ETH_P_ARP);
  To.sll_ifindex = IfIndex;
  To.sll_halen = 6;
  std::fill_n(To.sll_addr, 6, std::uint8_t{0xFF});
  // Only a frame accepted whole counts as sent; an error gives -1, which never equals the frame's
  // size.
  return sendto(Fd, Frame.data(), Frame.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) ==
         static_cast<ssize_t>(Frame.size());
}

std::optional<TReceivedArp> ReceiveArpFrame(int Fd)
{
  std::array<std::uint8_t, 2048> Buffer;
  sockaddr_ll From{};
  socklen_t FromLength = sizeof From;
  const ssize_t N = recvfrom(Fd, Buffer.data(), Buffer.size(), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
  if (N < 0)
    return std::nullopt;
  return TReceivedArp{From.sll_ifindex, From.sll_pkttype,
                      ParseArpFrame(std::span(Buffer.data(), static_cast<std::size_t>(N)))};
}

} // namespace vireloc::platform
