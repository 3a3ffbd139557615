// ARP on the wire through this process's own AF_PACKET sockets (needs
// CAP_NET_RAW): the request engine over a transport with one socket per
// interface, opened on first use, that sends each request and reads the
// replies addressed to our requests.
#pragma once

#include "platform/arp/ArpRequestEngine.h"

namespace vireloc::platform {

class TPacketSocketArp final : public TArpRequestEngine {
public:
  // Never throws: a mechanism that could not start answers every Ask with false.
  explicit TPacketSocketArp(TArpTiming Timing = {});

  // Whether this process may open a packet socket. Sends nothing.
  static bool Available();
};

} // namespace vireloc::platform
