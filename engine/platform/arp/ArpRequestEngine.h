// ARP requests on the wire, written once for every transport. One receiver
// thread takes the askers' targets, sends each target RequestsPerTarget requests
// RetryInterval apart through the transport, first requests before retries,
// paced per interface, and declares it silent Silence after its first
// request; answers that come within a silence period after the first one
// (another host claiming the address) go to the answer sink. When the
// transport is gone, every waiting ask answers false and Ended() says so.
#pragma once

#include "CrossThreadWake.h"
#include "platform/arp/ArpMechanism.h"
#include "platform/arp/ArpRequestTable.h"
#include "platform/arp/ArpTransport.h"
#include "platform/arp/SendPacer.h"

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

struct TArpTiming {
  int RequestsPerTarget = 3; // the first request and its retries together
  std::chrono::milliseconds RetryInterval{250}; // between two requests to one target
  std::chrono::milliseconds Silence{1000}; // after the first request: no answer, silent
  std::chrono::microseconds PaceInterval{1001}; // between two request slots on one interface (at most 1000 a second)
};

class TArpRequestEngine : public TEndingArpMechanism, private TArpReader {
public:
  // Starts the receiver thread over Transport. Never throws: an engine that
  // could not start is ended from the start.
  TArpRequestEngine(std::unique_ptr<TArpTransport> Transport, TArpTiming Timing);
  ~TArpRequestEngine() override;
  TArpRequestEngine(const TArpRequestEngine&) = delete;
  TArpRequestEngine& operator=(const TArpRequestEngine&) = delete;

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  // Requests for about two silence periods at the paced rate.
  std::size_t AheadLimit() const override;
  // Every answer to a request, also those after the first (for one silence period after it).
  void SetAnswerSink(TArpAnswerSink Sink) override;
  bool Ended() const override { return EndedFlag.load(); }

private:
  using TClock = std::chrono::steady_clock;
  using TQueue = std::set<std::pair<TClock::time_point, TIPv4>>; // due time, target
  struct TLink {
    explicit TLink(std::chrono::microseconds Interval) : Pacer(Interval) {}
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
  struct TAnswered {
    TIPv4 Source; // our address the request came from
    TClock::time_point Until; // when later answers stop counting
  };

  bool Enqueue(const TArpTarget& Target);
  void Run();
  void TakeIncoming();
  // Declares silent what waited long enough, then sends what is due, as far
  // as each link's pacer allows. When the loop must look again at the
  // latest; none when the transport is gone.
  std::optional<TClock::time_point> SendDue(TClock::time_point Now);
  bool SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At);
  void Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac);
  void ForgetOldAnswers(TClock::time_point Now);
  void EndService();

  std::optional<TIPv4> AskedFrom(int IfIndex, TIPv4 Address) const override;
  void Replied(int IfIndex, TIPv4 Address, const TMacBytes& Mac) override;
  void Refused(int IfIndex, TIPv4 Address) override;

  const TArpTiming Timing;
  const std::unique_ptr<TArpTransport> Transport;
  TArpRequestTable Table;
  common::TCrossThreadWake Wake; // new requests, or stop
  std::atomic<bool> Stopping{false};
  std::atomic<bool> EndedFlag{false};
  std::mutex IncomingLock;
  std::vector<TArpTarget> Incoming;
  std::optional<TArpAnswerSink> NewSink; // under IncomingLock, until the receiver takes it
  bool Closed = false; // under IncomingLock: the receiver takes no more requests
  // Owned by the receiver thread alone.
  std::map<int, TLink> Links;
  std::map<TArpKey, TPending> Pending;
  std::set<std::pair<TClock::time_point, TArpKey>> Deadlines; // silence deadlines of the targets asked
  TArpAnswerSink Sink;
  std::map<TArpKey, TAnswered> Answered; // targets that answered lately
  std::deque<std::pair<TClock::time_point, TArpKey>> AnsweredOrder; // the same, oldest first
  std::thread Receiver; // last: starts once everything above exists
};

} // namespace vireloc::platform
