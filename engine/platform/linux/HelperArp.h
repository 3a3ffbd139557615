// ARP on the wire through the ARP helper (vireloc-arp-helper), for a process
// that holds no capability itself. The helper sends each request it is given
// and reports the replies; this side keeps the timing of the packet socket
// mechanism: one receiver thread paces the requests of each interface, sends
// first requests before retries, sends each target Sends requests
// RetryInterval apart and declares it silent Silence after the first. A
// request the helper refuses is silent at once. When the helper ends (its
// socket closes, or it sends something malformed), every waiting ask answers
// false and Ended() says so, so the service can turn to another mechanism.
#pragma once

#include "platform/linux/ArpRequestTable.h"
#include "platform/linux/FallbackArp.h"
#include "CrossThreadWake.h"
#include "FileDescriptor.h"
#include "platform/linux/HelperProcess.h"
#include "platform/linux/PacketSocketArp.h"
#include "platform/linux/SendPacer.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vireloc::platform {

class THelperArp final : public TEndingArpMechanism {
public:
  // Serves through a started helper; starts the receiver thread. Never
  // throws: a mechanism that could not start is ended from the start.
  explicit THelperArp(std::unique_ptr<THelperProcess> Process, TPacketArpTiming Timing = {});
  ~THelperArp() override;
  THelperArp(const THelperArp&) = delete;
  THelperArp& operator=(const THelperArp&) = delete;

  // Starts the helper at HelperPath and serves through it. Null when it is
  // missing, lacks the capability, or does not say it is ready (Why says which).
  static std::unique_ptr<THelperArp> Start(const std::string& HelperPath, TPacketArpTiming Timing = {},
                                           THelperProcess::EStart* Why = nullptr);

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  // Requests for about two silence periods at the paced rate, as the packet socket mechanism.
  std::size_t AheadLimit() const override;
  // Every answer to a request, also those after the first (for one silence
  // period after it).
  void SetAnswerSink(TArpAnswerSink Sink) override;
  bool Ended() const override { return EndedFlag.load(); }

  // The helper's process id, while it serves.
  pid_t HelperPid() const;

private:
  using TClock = std::chrono::steady_clock;
  using TQueue = std::set<std::pair<TClock::time_point, TIPv4>>; // due time, target
  struct TLink {
    explicit TLink(std::chrono::microseconds Interval) : Pacer(Interval) {}
    TSendPacer Pacer;
    TQueue Retries, Firsts; // first requests go before retries, as with the packet socket
  };
  struct TPending {
    TArpTarget Target;
    int SendsDone = 0;
    TClock::time_point FirstSent{}, NextSend{};
  };

  bool Enqueue(const TArpTarget& Target);
  void Run();
  void TakeIncoming();
  TClock::time_point SendDue(TClock::time_point Now);
  bool SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At);
  bool ReadReports();
  void Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac);
  // Where a reply to Key that is not pending goes: to the sink when Key
  // answered within the last silence period (a second host claiming it).
  void LateAnswer(const TArpKey& Key, const TMacBytes& Mac);
  void ForgetOldAnswers(TClock::time_point Now);
  void EndService();
  void Signal();

  const TPacketArpTiming Timing;
  std::unique_ptr<THelperProcess> Process;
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
  struct TAnswered {
    TIPv4 Source; // our address the request came from
    TClock::time_point Until; // when later answers stop counting
  };
  std::map<TArpKey, TAnswered> Answered; // targets that answered lately
  std::deque<std::pair<TClock::time_point, TArpKey>> AnsweredOrder; // the same, oldest first
  std::thread Receiver; // last: starts once everything above exists
};

// Where the installed helper lives (set when the build is configured).
const char* InstalledArpHelperPath();

// The installed helper, started; null when it is missing, lacks the
// capability, is busy or fails its hello (the caller then uses the neighbour
// table; Why, when given, says which).
std::unique_ptr<THelperArp> StartInstalledHelperArp(THelperProcess::EStart* Why = nullptr);

} // namespace vireloc::platform
