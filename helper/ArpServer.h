// The helper's serving loop: reads the engine's requests, checks each one,
// queues it on its interface and sends it at that interface's next pacing
// slot (at most 1000 requests in any second per interface, however many are
// asked), and reports the ARP replies that answer what it sent.
#pragma once

#include "InterfaceTable.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/SendPacer.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>

namespace vireloc::helper {

// How the helper's serving ended; the process exit status.
enum EServeEnd : int {
  PeerClosed = 0, // the engine's end of the socket closed (its process ended)
  Failed = 1, // a socket failed
  Malformed = 2, // a message of the wrong size or form
};

class TArpServer {
public:
  using TClock = std::chrono::steady_clock;

  static constexpr std::chrono::microseconds PaceInterval{1001};
  // Requests waiting for a pacing slot on one interface; more are refused
  // with QueueFull (about 16 s of sending at the paced rate).
  static constexpr std::size_t QueueLimit = 16384;
  // A reply is reported when its sender was asked on its interface within
  // this time, from the address the reply is sent to.
  static constexpr std::chrono::seconds AnswerWindow{3};

  TArpServer(int ClientFd, int PacketFd, TInterfaceTable& Table) : Client(ClientFd), Packet(PacketFd), Interfaces(Table)
  {}

  // Serves until the engine's end closes, a message is malformed or a
  // socket fails.
  EServeEnd Run();

private:
  struct TLinkQueue {
    platform::TSendPacer Pacer{PaceInterval};
    std::deque<TIPv4> Targets;
    TClock::time_point LastSent{};
  };
  struct TAsked {
    TIPv4 Source = 0;
    TClock::time_point Until{};
  };

  std::optional<EServeEnd> ReadRequests();
  void ReadReplies();
  // Sends what the pacers allow; returns when the next slot of a waiting queue opens, if any.
  std::optional<TClock::time_point> SendDue();
  bool Report(const platform::THelperReport& R);
  void Forget(TClock::time_point Now);

  const int Client, Packet;
  TInterfaceTable& Interfaces;
  std::map<int, TLinkQueue> Queues;
  std::map<std::pair<int, TIPv4>, TAsked> Asked;
  TClock::time_point NextForget{};
  bool ReportFailed = false;
};

} // namespace vireloc::helper
