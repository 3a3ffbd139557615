// What the questions asked of a host itself go through: connected UDP
// sockets, one per question, and one wait over all of them. The system's
// sockets in the product (one file per platform), a fake in tests.
#pragma once

#include "AddressText.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vireloc::platform {

class TNameQueryTransport {
public:
  using TClock = std::chrono::steady_clock;
  using THandle = std::intptr_t;
  enum class EIo {
    Done, // sent, or one datagram received
    Again, // nothing to receive now
    Refused, // the host said no one listens on that port (ICMP port unreachable)
    Failed, // anything else: the question is given up
  };

  virtual ~TNameQueryTransport() = default;

  // A non-blocking UDP socket from an ephemeral port of this host, connected
  // to Port of Address, so that only datagrams from that address and port
  // reach it and an ICMP port unreachable from it is reported. -1 on failure.
  virtual THandle Open(TIPv4 Address, std::uint16_t Port) = 0;
  virtual void Close(THandle Socket) = 0;
  virtual EIo Send(THandle Socket, std::span<const std::uint8_t> Datagram) = 0;
  // One datagram into Datagram (resized to it).
  virtual EIo Receive(THandle Socket, std::vector<std::uint8_t>& Datagram) = 0;
  // Waits until one of Sockets has something to receive or report, Until
  // passes, or Wake is called (from any thread; a Wake before the wait is
  // not lost). Ready[I] tells whether Sockets[I] may be read; a socket may
  // also be reported when a read then gives Again.
  virtual void Wait(std::span<const THandle> Sockets, TClock::time_point Until, std::vector<bool>& Ready) = 0;
  virtual void Wake() = 0;
};

// The system's UDP sockets; defined by the platform's own files.
std::unique_ptr<TNameQueryTransport> MakeSystemNameQueryTransport();

} // namespace vireloc::platform
