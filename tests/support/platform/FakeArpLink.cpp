/*
 * Plays the network and the clock to the ARP engine. Send logs a request at the simulated time
 * and, when the host's rule gives a delay, queues a reply due at that time plus the delay. Wait
 * moves the clock to the engine's deadline or to the first reply, whichever comes first, and
 * reports the descriptor readable once a reply is due; Read then hands the due replies over. The
 * clock, the hosts, the log and the queue are shared between the engine and the test under one
 * Lock. The test adds its hosts, calls Run, then WaitIdle.
 */
#include "platform/FakeArpLink.h"

namespace vireloc::platform {

using namespace std::chrono_literals;

TAnswerRule AnswersAlways(std::chrono::milliseconds Delay)
{
  return [Delay](int, std::chrono::nanoseconds) { return std::optional(Delay); };
}

TAnswerRule AnswersEveryOther(std::chrono::milliseconds Delay)
{
  return [Delay](int N, std::chrono::nanoseconds) { return N % 2 == 0 ? std::optional(Delay) : std::nullopt; };
}

TAnswerRule AnswersOnly(int Request, std::chrono::milliseconds Delay)
{
  return [=](int N, std::chrono::nanoseconds) { return N == Request ? std::optional(Delay) : std::nullopt; };
}

// Since is 0 for a host's first request: with After at 500 ms, requests at 0 and 499 ms stay
// unanswered and one at 500 ms is answered.
TAnswerRule AnswersOnlyAfter(std::chrono::milliseconds After, std::chrono::milliseconds Delay)
{
  return [=](int, std::chrono::nanoseconds Since) { return Since >= After ? std::optional(Delay) : std::nullopt; };
}

// The engine's wait: real for the wake (other threads signal it), simulated for time.
class TFakeArpLink::TWait final : public TArpWait {
public:
  explicit TWait(TFakeArpLink& L) : Link(L), Real(MakeSystemArpWait()) {}

  TClock::time_point Now() const override { return Link.Now(); }

  // True means woken, false that simulated time may have moved on or a descriptor is readable.
  bool Wait(const common::TCrossThreadWake& Wake, const std::vector<int>& Fds, std::optional<TClock::time_point> Until,
            std::vector<unsigned>& Ready) override
  {
    Ready.assign(Fds.size(), Quiet);
    std::vector<unsigned> None;
    if (Real->Wait(Wake, {}, TClock::now(), None)) // woken already: new requests first
      return true;
    std::unique_lock Guard(Link.Lock);
    // While held, sleeps a real millisecond and returns with the simulated clock unmoved. The lock
    // is released first, or the test could not call Run meanwhile.
    if (Link.Held) {
      Guard.unlock();
      return Real->Wait(Wake, {}, TClock::now() + 1ms, None);
    }
    std::optional<TClock::time_point> Next = Until;
    if (!Link.Replies.empty() && (!Next || std::get<0>(*Link.Replies.begin()) < *Next))
      Next = std::get<0>(*Link.Replies.begin());
    if (!Next) { // nothing pending: idle until woken
      // Held was seen clear, so the test's Run and the requests it made
      // before have signalled: taken first, never idle behind them.
      if (Real->Wait(Wake, {}, TClock::now(), None))
        return true;
      // The count of Runs is noted under the same lock as Idle, so WaitIdle can tell this idleness
      // from one before the latest Run. The lock is released before the wait without a deadline,
      // as the test's calls need it.
      Link.Idle = true;
      Link.IdleSince = Link.Runs;
      Link.Changed.notify_all();
      Guard.unlock();
      const bool Woken = Real->Wait(Wake, {}, std::nullopt, None);
      Guard.lock();
      Link.Idle = false;
      return Woken;
    }
    // A deadline already past must not turn the clock back: at 10 ms with a deadline of 8 ms it
    // stays at 10.
    Link.Clock = std::max(Link.Clock, *Next);
    if (!Link.Replies.empty() && std::get<0>(*Link.Replies.begin()) <= Link.Clock)
      for (std::size_t I = 0; I < Fds.size(); ++I)
        if (Fds[I] == TFakeArpLink::Fd)
          Ready[I] = Readable;
    return false;
  }

private:
  TFakeArpLink& Link;
  const std::unique_ptr<TArpWait> Real;
};

class TFakeArpLink::TTransport final : public TArpTransport {
public:
  explicit TTransport(TFakeArpLink& L) : Link(L) {}

  bool Send(const TArpTarget& Target) override
  {
    std::lock_guard Guard(Link.Lock);
    Link.Log.push_back({Link.Clock, Target});
    const auto Host = Link.Hosts.find(Target.Address);
    if (Host == Link.Hosts.end())
      return true;
    // Set before the rule is asked, so the first request gets N = 1 and Since = 0.
    if (Host->second.Requests == 0)
      Host->second.First = Link.Clock;
    if (const auto Delay = Host->second.Rule(++Host->second.Requests, Link.Clock - Host->second.First))
      Link.Replies.emplace(Link.Clock + *Delay, Target.IfIndex, Target.Address, Host->second.Mac);
    return true;
  }

  void Descriptors(std::vector<int>& Fds) const override { Fds.push_back(TFakeArpLink::Fd); }

  bool Read(int, bool, TArpReader& Reader) override
  {
    // Due replies are taken out under the lock and delivered after it is released, so a Reader
    // that calls back into the link does not block on it.
    std::vector<std::tuple<TClock::time_point, int, TIPv4, TMacBytes>> Due;
    {
      std::lock_guard Guard(Link.Lock);
      while (!Link.Replies.empty() && std::get<0>(*Link.Replies.begin()) <= Link.Clock) {
        Due.push_back(*Link.Replies.begin());
        Link.Replies.erase(Link.Replies.begin());
      }
    }
    for (const auto& [At, IfIndex, Sender, Mac] : Due) // as a transport does: only what was asked
      if (Reader.AskedFrom(IfIndex, Sender))
        Reader.Replied(IfIndex, Sender, Mac);
    return true;
  }

private:
  TFakeArpLink& Link;
};

TFakeArpLink::TFakeArpLink() : Origin(TClock::time_point{} + 1h), Clock(Origin) {}

void TFakeArpLink::AddHost(TIPv4 Address, const TMacBytes& Mac, TAnswerRule Rule)
{
  std::lock_guard Guard(Lock);
  // Adding an address again replaces its host and starts its request count afresh.
  Hosts[Address] = {Mac, std::move(Rule), 0};
}

// Does not wake the engine: one that is already idle needs a new request before WaitIdle can
// succeed again.
void TFakeArpLink::Run()
{
  std::lock_guard Guard(Lock);
  Held = false;
  ++Runs;
}

void TFakeArpLink::Hold()
{
  std::lock_guard Guard(Lock);
  Held = true;
}

bool TFakeArpLink::WaitIdle()
{
  std::unique_lock Guard(Lock);
  return Changed.wait_for(Guard, 60s, [&] { return Idle && !Held && IdleSince == Runs; });
}

TFakeArpLink::TClock::time_point TFakeArpLink::Now() const
{
  std::lock_guard Guard(Lock);
  return Clock;
}

std::vector<TFakeArpLink::TSend> TFakeArpLink::Sends() const
{
  std::lock_guard Guard(Lock);
  return Log;
}

std::vector<TFakeArpLink::TClock::time_point> TFakeArpLink::SendsTo(TIPv4 Address) const
{
  std::lock_guard Guard(Lock);
  std::vector<TClock::time_point> At;
  for (const TSend& S : Log)
    if (S.Target.Address == Address)
      At.push_back(S.At);
  return At;
}

// Both objects keep a reference to this link, which must outlive them.
std::unique_ptr<TArpWait> TFakeArpLink::MakeWait() { return std::make_unique<TWait>(*this); }
std::unique_ptr<TArpTransport> TFakeArpLink::MakeTransport() { return std::make_unique<TTransport>(*this); }

} // namespace vireloc::platform
