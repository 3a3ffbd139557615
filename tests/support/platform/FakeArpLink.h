// A simulated link for the ARP request engine: a transport whose hosts answer
// by a rule of their own after a delay, and a clock that the test holds or
// lets run. Time is simulated: while the engine has nothing to read, the
// clock jumps to the engine's next deadline or the next answer, so a scan of
// thousands of targets runs in milliseconds and in the same order every time.
// In the testing library, which the product never links.
#pragma once

#include "platform/arp/ArpTransport.h"
#include "platform/arp/ArpWait.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace vireloc::platform {

// How a host answers its N-th request (1 for the first), sent Since after its
// first one: after the delay given, or not at all.
using TAnswerRule =
    std::function<std::optional<std::chrono::milliseconds>(int Request, std::chrono::nanoseconds Since)>;

TAnswerRule AnswersAlways(std::chrono::milliseconds Delay = std::chrono::milliseconds(1));
// Answers the even requests (the second, the fourth…) and ignores the others.
TAnswerRule AnswersEveryOther(std::chrono::milliseconds Delay = std::chrono::milliseconds(1));
// Answers only its N-th request.
TAnswerRule AnswersOnly(int Request, std::chrono::milliseconds Delay);
// Answers only the requests sent at least After its first one.
TAnswerRule AnswersOnlyAfter(std::chrono::milliseconds After, std::chrono::milliseconds Delay);

class TFakeArpLink {
public:
  using TClock = TArpWait::TClock;
  struct TSend {
    TClock::time_point At;
    TArpTarget Target;
  };

  // Held at first: the clock stands still until Run.
  TFakeArpLink();

  void AddHost(TIPv4 Address, const TMacBytes& Mac, TAnswerRule Rule);
  // Lets the clock run, or holds it (for requests that must start together).
  void Run();
  void Hold();
  // Waits (in real time, up to a minute) until the engine has nothing left
  // to send or wait for, since the last Run. False when that never came.
  bool WaitIdle();

  TClock::time_point Start() const { return Origin; }
  TClock::time_point Now() const;
  std::vector<TSend> Sends() const;
  // The requests sent to Address, when.
  std::vector<TClock::time_point> SendsTo(TIPv4 Address) const;

  // The engine's clock and transport over this link; both share it.
  std::unique_ptr<TArpWait> MakeWait();
  std::unique_ptr<TArpTransport> MakeTransport();

private:
  class TWait;
  class TTransport;
  struct THost {
    TMacBytes Mac;
    TAnswerRule Rule;
    int Requests = 0;
    TClock::time_point First{};
  };
  static constexpr int Fd = 1'000'000; // what the transport names to wait on

  const TClock::time_point Origin;
  mutable std::mutex Lock;
  std::condition_variable Changed;
  TClock::time_point Clock;
  bool Held = true;
  bool Idle = false; // the engine waits with nothing pending
  unsigned Runs = 0, IdleSince = 0; // Run calls; the count when the engine last went idle
  std::map<TIPv4, THost> Hosts;
  std::vector<TSend> Log;
  std::multiset<std::tuple<TClock::time_point, int, TIPv4, TMacBytes>> Replies; // due, interface, sender, MAC
};

} // namespace vireloc::platform
