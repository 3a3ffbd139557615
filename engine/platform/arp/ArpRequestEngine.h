// ARP requests on the wire, written once for every transport. One receiver
// thread takes the askers' targets and sends them requests through the
// transport, paced per interface: every target gets AssuredRequests requests
// RetryInterval apart however long the queue, and up to RequestsPerTarget
// while the pace leaves room; up to LossyRequests on an interface where
// enough hosts lately answered only a retry (a lossy link: more requests
// there find hosts, on a clean one they would cost time for nothing; one slow
// or flaky host does not make a link lossy). A target is declared silent only once its last
// request has waited Wait. An assured retry goes as soon as it is due, before
// first requests (a host that ignores every other request, and forgets after
// a quiet while, gets the retry close behind the first), but a retry not yet
// due never holds up a first request. Answers that come within a silence period after the first one
// (another host claiming the address), and answers that come within
// LateWindow after the target was declared silent (a late answerer), go to
// the answer sink. When the transport is gone, every waiting ask answers false
// and Ended() says so.
#pragma once

#include "CrossThreadWake.h"
#include "platform/arp/ArpMechanism.h"
#include "platform/arp/ArpRequestTable.h"
#include "platform/arp/ArpTransport.h"
#include "platform/arp/ArpWait.h"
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
  int RequestsPerTarget = 3; // the first request and its retries together, at most
  std::chrono::milliseconds RetryInterval{250}; // between two requests to one target, at least
  std::chrono::milliseconds Wait{500}; // after a target's last request: no answer, silent
  std::chrono::microseconds PaceInterval{1001}; // between two request slots on one interface (at most 1000 a second)
  // Requests every target gets, however many wait for the pace; the others
  // go only when no assured request is due on the interface.
  int AssuredRequests = 2;
  // How long after a target was declared silent its answer still counts (late).
  // 3 s after its last request, the time a system's own neighbour table
  // waits: an answer that comes later is not a late answer but none.
  std::chrono::milliseconds LateWindow{2500};
  // Requests per target, at most and assured, on an interface that lately
  // showed loss: at least LossHosts hosts, and LossPercent of those that
  // answered there, answered only after their first request. It stays lossy
  // for LossMemory after the last such answer; counts start again after
  // LossMemory without any answer.
  int LossyRequests = 5;
  int LossyAssured = 3;
  int LossHosts = 3;
  int LossPercent = 10;
  std::chrono::milliseconds LossMemory{10000};
};

class TArpRequestEngine : public TEndingArpMechanism, private TArpReader {
public:
  // Starts the receiver thread over Transport. Never throws: an engine that
  // could not start is ended from the start.
  TArpRequestEngine(std::unique_ptr<TArpTransport> Transport, TArpTiming Timing,
                    std::unique_ptr<TArpWait> Waiter = MakeSystemArpWait());
  ~TArpRequestEngine() override;
  TArpRequestEngine(const TArpRequestEngine&) = delete;
  TArpRequestEngine& operator=(const TArpRequestEngine&) = delete;

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  // One request, declared silent after Patience; an Ask for the target joins it.
  std::unique_ptr<TArpHold> StartOnceMore(const TArpTarget& Target, std::chrono::milliseconds Patience) override;
  std::chrono::milliseconds LateWindow() const override { return Timing.LateWindow; }
  // Requests for about two unloaded targets' lifetimes at the paced rate.
  std::size_t AheadLimit() const override;
  // Every answer to a request, also those after the first (for one silence
  // period after it) and those after its silence (for LateWindow).
  void SetAnswerSink(TArpAnswerSink Sink) override;
  bool Ended() const override { return EndedFlag.load(); }

private:
  using TClock = TArpWait::TClock;
  using TQueue = std::set<std::pair<TClock::time_point, TIPv4>>; // due time, target
  struct TLink {
    explicit TLink(std::chrono::microseconds Interval) : Pacer(Interval) {}
    TSendPacer Pacer;
    // Due assured retries go first, then first requests; extra retries only
    // when none of them is due.
    TQueue Firsts, Retries, Extras;
    std::optional<TClock::time_point> LossSeen; // lossy: when a host last answered only a retry
    std::optional<TClock::time_point> LastAnswer;
    int Answers = 0, RetryAnswers = 0; // since counts started
  };
  enum class EQueue { None, Firsts, Retries, Extras };
  struct TPending {
    TArpTarget Target;
    int Requests = 0; // to send at most
    int Assured = 0; // of them, sent however long the queue
    std::chrono::milliseconds Wait{}; // after the last one
    int SendsDone = 0;
    bool Once = false; // a single request with a wait of its own (StartOnceMore)
    TClock::time_point LastSend{};
    EQueue Queued = EQueue::None; // where its next request waits, due at NextSend
    TClock::time_point NextSend{};
    std::optional<TClock::time_point> Deadline; // silent then, once no assured request is left
  };
  struct TAnswered {
    TIPv4 Source; // our address the request came from
    TClock::time_point Until; // when later answers stop counting
  };
  struct TIncoming {
    TArpTarget Target;
    std::optional<std::chrono::milliseconds> Patience; // a single request with this wait
  };

  bool Enqueue(const TIncoming& Target);
  std::unique_ptr<TArpHold> Start(const TIncoming& Target);
  TQueue& QueueOf(TLink& Link, EQueue Q);
  void Run();
  void TakeIncoming();
  // Declares silent what waited long enough, then sends what is due, as far
  // as each link's pacer allows. When the loop must look again at the
  // latest; none when the transport is gone.
  std::optional<TClock::time_point> SendDue(TClock::time_point Now);
  bool SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At);
  void SetDeadline(const TArpKey& Key, TPending& P, std::optional<TClock::time_point> At);
  bool Lossy(const TLink& Link, TClock::time_point Now) const;
  // A lossy link's requests for P: up to LossyRequests, LossyAssured of them assured.
  void RaiseForLoss(TPending& P) const;
  // A host on IfIndex answered, after Sends requests. Once the link turns
  // lossy, the targets still open there, all but Answering, get the lossy
  // link's requests.
  void CountAnswer(int IfIndex, TLink& Link, const TArpKey& Answering, int Sends, TClock::time_point Now);
  void Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac);
  void Remember(std::map<TArpKey, TAnswered>& Record, std::deque<std::pair<TClock::time_point, TArpKey>>& Order,
                const TArpKey& Key, TAnswered Entry);
  void ForgetOld(std::map<TArpKey, TAnswered>& Record, std::deque<std::pair<TClock::time_point, TArpKey>>& Order,
                 TClock::time_point Now);
  void EndService();

  std::optional<TIPv4> AskedFrom(int IfIndex, TIPv4 Address) const override;
  void Replied(int IfIndex, TIPv4 Address, const TMacBytes& Mac) override;
  void Refused(int IfIndex, TIPv4 Address) override;

  const TArpTiming Timing;
  const std::unique_ptr<TArpTransport> Transport;
  const std::unique_ptr<TArpWait> Waiter;
  TArpRequestTable Table;
  common::TCrossThreadWake Wake; // new requests, or stop
  std::atomic<bool> Stopping{false};
  std::atomic<bool> EndedFlag{false};
  std::mutex IncomingLock;
  std::vector<TIncoming> Incoming;
  std::optional<TArpAnswerSink> NewSink; // under IncomingLock, until the receiver takes it
  bool Closed = false; // under IncomingLock: the receiver takes no more requests
  // Owned by the receiver thread alone.
  std::map<int, TLink> Links;
  std::map<TArpKey, TPending> Pending;
  std::set<std::pair<TClock::time_point, TArpKey>> Deadlines; // silence deadlines of the targets asked
  TArpAnswerSink Sink;
  std::map<TArpKey, TAnswered> Answered; // targets that answered lately
  std::deque<std::pair<TClock::time_point, TArpKey>> AnsweredOrder; // the same, oldest first
  std::map<TArpKey, TAnswered> Silenced; // targets declared silent lately, whose answer is late
  std::deque<std::pair<TClock::time_point, TArpKey>> SilencedOrder; // the same, oldest first
  std::thread Receiver; // last: starts once everything above exists
};

} // namespace vireloc::platform
