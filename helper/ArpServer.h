// The helper's serving loop: reads the engine's requests, checks each one,
// queues it on its interface and sends it at that interface's next turn
// (1000 requests a second on average, never more than 1000 in any second as a
// capture on the wire counts them, however many are asked: a frame that a
// queue of the interface or of a device below it holds counts as sent when it
// leaves, with nothing sent meanwhile), and reports the
// ARP replies that answer what it sent (never a frame addressed to another host).
#pragma once

#include "CatchUpPacer.h"
#include "InterfaceTable.h"
#include "SendWindow.h"
#include "FileDescriptor.h"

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

  static constexpr std::size_t MostPerSecond = 1000;
  static constexpr std::chrono::microseconds PaceInterval{1000};
  static constexpr std::size_t CatchUp = 10; // sends at once after a late wake-up
  // Requests waiting for their turn on one interface; more are refused
  // with QueueFull (about 16 s of sending at the paced rate).
  static constexpr std::size_t QueueLimit = 16384;
  // A reply is reported when its sender was asked on its interface within
  // this time, from the address the reply is sent to.
  static constexpr std::chrono::seconds AnswerWindow{3};

  // What a new holder of the send claim assumes the holder before it sent in
  // the second up to the claim: its fastest (MostPerSecond, PaceInterval
  // apart), with twice a catch-up burst at the very end, so that the two
  // never add up to more than MostPerSecond in any second as the wire counts
  // them, however the claim changed hands (a holder killed mid-burst, a
  // candidate stopped and resumed at any point of its start).
  static constexpr std::size_t HandoverBurst = 2 * CatchUp;

  // How often a frame that the kernel still holds after its send is looked at again.
  static constexpr std::chrono::microseconds LeftCheck{100};

  // ClaimTakenAt: when this helper took the send claim (the kernel's
  // monotonic clock, read after taking it): no other holder of the user's
  // sent since.
  TArpServer(int ClientFd, int PacketFd, TInterfaceTable& Table, TClock::time_point ClaimTakenAt)
      : Client(ClientFd), Packet(PacketFd), Interfaces(Table), ClaimedAt(ClaimTakenAt)
  {}

  // Serves until the engine's end closes, a message is malformed or a
  // socket fails.
  EServeEnd Run();

private:
  struct TLinkQueue {
    TCatchUpPacer Pacer{PaceInterval, CatchUp};
    TSendWindow PerSecond{MostPerSecond, std::chrono::seconds(1)};
    std::deque<TIPv4> Targets;
    TClock::time_point LastSent{};
  };
  struct TAsked {
    TIPv4 Source = 0;
    TClock::time_point Until{};
  };

  std::optional<EServeEnd> ReadRequests();
  void ReadReplies();
  // Sends what the pacers and windows allow; returns when the next turn of a waiting queue comes, if any.
  std::optional<TClock::time_point> SendDue();
  bool Report(const platform::THelperReport& R);
  void Forget(TClock::time_point Now);

  TLinkQueue& QueueOf(int IfIndex);

  const int Client, Packet;
  TInterfaceTable& Interfaces;
  const TClock::time_point ClaimedAt;
  std::map<int, TLinkQueue> Queues;
  std::map<std::pair<int, TIPv4>, TAsked> Asked;
  // The interface of the frame sent last while the kernel still holds it (in
  // a queue, or not yet reported sent by the driver): nothing more is sent
  // until it has left, and its send counts as ending then.
  std::optional<int> InFlight;
  TClock::time_point NextForget{};
  bool ReportFailed = false;
};

} // namespace vireloc::helper
