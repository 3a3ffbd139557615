// ARP on the wire through AF_PACKET sockets (needs CAP_NET_RAW). One socket
// per interface, opened on first use; one receiver thread sends the paced
// requests and their retries and matches the replies by interface and sender
// address. A target is declared silent Silence after its first request.
#pragma once

#include "CrossThreadWake.h"
#include "FileDescriptor.h"
#include "platform/ArpMechanism.h"
#include "platform/linux/ArpRequestTable.h"
#include "platform/linux/SendPacer.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace vireloc::platform {

struct TPacketArpTiming {
  int Sends = 3; // requests per target, first one included
  std::chrono::milliseconds RetryInterval{250}; // between two requests to one target
  std::chrono::milliseconds Silence{1000}; // after the first request: no answer, silent
  std::chrono::microseconds PaceInterval{1001}; // between two request slots on one interface (at most 1000 a second)
};

class TPacketSocketArp final : public TArpMechanism {
public:
  // Starts the receiver thread. Never throws: a mechanism that could not start answers every Ask with false.
  explicit TPacketSocketArp(TPacketArpTiming Timing = {});
  ~TPacketSocketArp() override;
  TPacketSocketArp(const TPacketSocketArp&) = delete;
  TPacketSocketArp& operator=(const TPacketSocketArp&) = delete;

  // Whether this process may open a packet socket. Sends nothing.
  static bool Available();

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  // Requests for about two silence periods at the paced rate.
  std::size_t AheadLimit() const override;
  // Every answer to a request, also those after the first (for one silence
  // period after it).
  void SetAnswerSink(TArpAnswerSink Sink) override;

private:
  using TClock = std::chrono::steady_clock;
  using TQueue = std::set<std::pair<TClock::time_point, TIPv4>>; // due time, target
  struct TLinkSocket {
    TLinkSocket(common::TFileDescriptor F, std::chrono::microseconds Interval) : Fd(std::move(F)), Pacer(Interval) {}
    common::TFileDescriptor Fd;
    TSendPacer Pacer;
    // First requests go before retries: with more targets than the pacing
    // allows within their silence, every target gets at least one request and
    // retries fill the rest of the budget (an unloaded link gets them all).
    TQueue Retries, Firsts;
  };
  struct TPending {
    TArpTarget Target;
    int SendsDone = 0;
    TClock::time_point FirstSent{}, NextSend{};
  };

  void Enqueue(const TArpTarget& Target);
  void Run();
  void TakeIncoming();
  TLinkSocket* LinkFor(int IfIndex);
  TClock::time_point SendDue(TClock::time_point Now);
  void SendOne(TLinkSocket& Link, TQueue& From, int IfIndex, TClock::time_point At);
  void ReadReplies(int IfIndex, TLinkSocket& Link);
  void Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac);
  // Where a reply to Key that is not pending goes: to the sink when Key
  // answered within the last silence period (a second host claiming it).
  void LateAnswer(const TArpKey& Key, const TMacBytes& Mac);
  void ForgetOldAnswers(TClock::time_point Now);

  const TPacketArpTiming Timing;
  TArpRequestTable Table;
  common::TCrossThreadWake Wake; // new requests, or stop
  std::atomic<bool> Stopping{false};
  std::mutex IncomingLock;
  std::vector<TArpTarget> Incoming;
  std::optional<TArpAnswerSink> NewSink; // under IncomingLock, until the receiver takes it
  // Owned by the receiver thread alone.
  std::map<int, std::unique_ptr<TLinkSocket>> Links;
  std::map<TArpKey, TPending> Pending;
  std::set<std::pair<TClock::time_point, TArpKey>> Deadlines; // silence deadlines of the targets asked
  TArpAnswerSink Sink;
  struct TAnswered {
    TIPv4 Source; // our address the request came from
    TClock::time_point Until; // when later answers stop counting
  };
  std::map<TArpKey, TAnswered> Answered; // targets that answered lately
  std::deque<std::pair<TClock::time_point, TArpKey>> AnsweredOrder; // the same, oldest first
  std::thread Receiver; // last: starts once everything above exists
};

} // namespace vireloc::platform
