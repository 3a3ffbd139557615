/*
 * Opens ARP packet sockets, sends requests and reads frames. One kind of socket is bound to a
 * single interface and takes all ARP; the other listens on every interface and lets a kernel
 * filter drop all but replies. Received frames from either go through ReceiveArpFrame, which pairs
 * the parsed packet with the kernel's note of where it came from, and CameToThisHost then judges
 * that pair.
 */
#include "linux/PacketSocket.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>

namespace vireloc::platform {
namespace {

// Passes an Ethernet II frame carrying an ARP reply for Ethernet (htype 1,
// hlen 6) and IPv4 (ptype 0x0800, plen 4); drops everything else.
constexpr std::array<sock_filter, 12> ArpReplyFilter = {{
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 12), // EtherType
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_ARP, 0, 9),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 14), // hardware type
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 7),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 16), // protocol type
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 5),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 18), // address lengths
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0604, 0, 3),
    BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 20), // operation
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 2, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, 64), // the frame's first 64 bytes: the ARP packet and its padding
    BPF_STMT(BPF_RET | BPF_K, 0),
}};

} // namespace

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

common::TFileDescriptor OpenArpReplySocket()
{
  // Protocol 0: nothing is received until bind names ARP, after the filter is in place.
  common::TFileDescriptor Fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!Fd.Valid())
    return Fd;
  // sock_fprog wants a pointer to mutable instructions, so the constant program is copied first.
  // The kernel takes its own copy during setsockopt, so a local array is enough.
  auto Code = ArpReplyFilter;
  sock_fprog Program{static_cast<unsigned short>(Code.size()), Code.data()};
  const int One = 1;
  sockaddr_ll Sll{};
  Sll.sll_family = AF_PACKET;
  Sll.sll_protocol = htons(ETH_P_ARP);
  Sll.sll_ifindex = 0; // every interface
  // The order matters: the lock forbids later filter changes, so it follows the attachment, and
  // bind comes last because it starts delivery. The first failure skips the remaining steps and
  // the socket is closed.
  if (setsockopt(Fd.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &Program, sizeof Program) != 0 ||
      setsockopt(Fd.Get(), SOL_SOCKET, SO_LOCK_FILTER, &One, sizeof One) != 0 ||
      setsockopt(Fd.Get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &One, sizeof One) != 0 ||
      bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0)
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
  // A short count is a failure just like -1.
  return sendto(Fd, Frame.data(), Frame.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To) ==
         static_cast<ssize_t>(Frame.size());
}

int UnsentBytes(int Fd)
{
  int Bytes = 0;
  // The failure value differs from 0 because 0 tells the caller that nothing is left to wait for.
  return ioctl(Fd, SIOCOUTQ, &Bytes) == 0 ? Bytes : -1;
}

bool TReceivedArp::CameToThisHost() const
{
  // Broadcast and multicast frames pass as well as those sent to this host's own address; only the
  // two excluded types and unparsed frames fail.
  return Packet && PacketType != PACKET_OUTGOING && PacketType != PACKET_OTHERHOST;
}

std::optional<TReceivedArp> ReceiveArpFrame(int Fd)
{
  // An ARP packet for Ethernet and IPv4 ends at byte 14 + 28 = 42, so a longer frame cut off at
  // the buffer's end loses nothing that matters.
  std::array<std::uint8_t, 2048> Buffer;
  sockaddr_ll From{};
  socklen_t FromLength = sizeof From;
  const ssize_t N = recvfrom(Fd, Buffer.data(), Buffer.size(), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
  if (N < 0)
    return std::nullopt;
  // A malformed frame still gives a result, with Packet empty. The caller can thus tell a frame
  // that was consumed and useless from no frame at all.
  return TReceivedArp{From.sll_ifindex, From.sll_pkttype,
                      ParseArpFrame(std::span(Buffer.data(), static_cast<std::size_t>(N)))};
}

} // namespace vireloc::platform
