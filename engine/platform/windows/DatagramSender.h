// The one-byte datagrams that make Windows resolve an address (to its
// discard port), for the neighbour-table mechanism. A socket serves
// DatagramsPerSocket datagrams, then is closed and replaced: a datagram
// waiting for its address to resolve counts against its socket's send
// buffer, so one socket for a whole scan would refuse sends once a few
// hundred addresses are being resolved, while a socket for each datagram
// costs three system calls more each (slow under Wine, where each goes
// through its server). Thread-safe.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <mutex>

namespace vireloc::platform {

class TDatagramSender {
public:
  TDatagramSender();
  ~TDatagramSender();
  TDatagramSender(const TDatagramSender&) = delete;
  TDatagramSender& operator=(const TDatagramSender&) = delete;
  // Whether Winsock started and a socket opens.
  bool Valid();
  // Sends one datagram, not blocking; false when refused (twice).
  bool Send(TIPv4 Address);

private:
  static constexpr int DatagramsPerSocket = 32;
  bool Open(); // under Lock: a non-blocking socket, or false

  bool Started = false;
  std::mutex Lock;
  std::uintptr_t Socket; // a SOCKET; INVALID_SOCKET when none
  int Sent = 0; // datagrams sent through Socket
};

} // namespace vireloc::platform
