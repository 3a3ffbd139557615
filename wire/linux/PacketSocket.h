// ARP on a raw packet socket (AF_PACKET, needs CAP_NET_RAW): opening one,
// sending one request, reading one frame. No threads and no state.
#pragma once

#include "AddressText.h"
#include "ArpFrame.h"
#include "FileDescriptor.h"

#include <optional>

namespace vireloc::platform {

// A non-blocking, close-on-exec packet socket for ARP frames, bound to the
// interface IfIndex. Invalid on failure (no CAP_NET_RAW, no such link), errno set.
common::TFileDescriptor OpenArpLinkSocket(int IfIndex);

// A raw packet socket on every interface for ARP replies alone (the ARP
// helper's). Its classic BPF filter, attached before the socket is bound to
// the ARP protocol (so no other frame is ever queued) and locked, passes only
// Ethernet/IPv4 ARP replies; the host's own outgoing frames are not
// delivered. Non-blocking. Invalid on failure (no CAP_NET_RAW), errno set.
common::TFileDescriptor OpenArpReplySocket();

// Bytes of frames sent on Fd that the kernel still holds (in the queue of the
// interface or of a device below it, or not yet reported sent by its driver);
// 0 once every frame sent has left. Minus one when it cannot be read.
int UnsentBytes(int Fd);

// Sends a broadcast "who has Target, tell Source" from SourceMac on IfIndex.
// False when the kernel refused the frame (link down, queue full).
bool SendArpRequest(int Fd, int IfIndex, const TMacBytes& SourceMac, TIPv4 Source, TIPv4 Target);

// A frame read from a packet socket: where it came and what it held.
struct TReceivedArp {
  int IfIndex = 0;
  unsigned char PacketType = 0; // PACKET_HOST, PACKET_BROADCAST, PACKET_OUTGOING, PACKET_OTHERHOST…
  std::optional<TArpPacket> Packet; // none: not a well-formed Ethernet/IPv4 ARP frame

  // A well-formed ARP frame that came in addressed to this host (its own
  // hardware address or broadcast): not one of our own outgoing frames, nor
  // one the kernel marks for another host (a reply to someone else, seen on a
  // promiscuous or shared link), which is never an answer to us.
  bool CameToThisHost() const;
};

// Reads the next frame waiting on Fd without blocking; none when nothing is
// waiting or the socket reported an error (the next poll tells).
std::optional<TReceivedArp> ReceiveArpFrame(int Fd);

} // namespace vireloc::platform
