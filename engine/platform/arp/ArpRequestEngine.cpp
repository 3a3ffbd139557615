#include "platform/arp/ArpRequestEngine.h"

#include "linux/Deadline.h"

#include <poll.h>

#include <algorithm>

namespace vireloc::platform {

TArpRequestEngine::TArpRequestEngine(std::unique_ptr<TArpTransport> T, TArpTiming Timings)
    : Timing(Timings), Transport(std::move(T))
{
  if (Transport && Wake.Valid()) {
    try {
      Receiver = std::thread([this] { Run(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  EndedFlag.store(true);
  Closed = true;
}

TArpRequestEngine::~TArpRequestEngine()
{
  Stopping.store(true);
  Wake.Signal();
  if (Receiver.joinable())
    Receiver.join();
}

bool TArpRequestEngine::Enqueue(const TArpTarget& Target)
{
  {
    std::lock_guard Guard(IncomingLock);
    if (Closed)
      return false;
    Incoming.push_back(Target);
  }
  Wake.Signal();
  return true;
}

std::unique_ptr<TArpHold> TArpRequestEngine::StartAhead(const TArpTarget& Target)
{
  if (Ended())
    return nullptr;
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst()) {
      if (!Enqueue(Target))
        return nullptr; // the ticket leaves as first asker: the request is completed silent
      // The receiver completes every request it took, so this hold may go first.
      Table.Handover(Ticket);
    }
    return std::make_unique<TTicketHold>(Table, std::move(Ticket));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::size_t TArpRequestEngine::AheadLimit() const
{
  const auto PerSilence = Timing.Silence / std::max(Timing.PaceInterval, std::chrono::microseconds{1});
  // Two silence periods: a backlog of first requests keeps every pacing slot
  // busy while the thread waits out the silence of the oldest ones.
  return static_cast<std::size_t>(std::max<std::int64_t>(16, 2 * PerSilence));
}

bool TArpRequestEngine::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  if (Ended())
    return false;
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst() && !Enqueue(Target))
      Table.Complete(Ticket.Key(), std::nullopt);
    // The receiver always completes a request it took, after a wait in the
    // pacing queue that grows with the number of askers; the limit only
    // guards against a receiver that stopped.
    const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + 10 * Timing.Silence + std::chrono::seconds(60));
    if (!Answer)
      return false;
    Mac = *Answer;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TArpRequestEngine::SetAnswerSink(TArpAnswerSink NewOne)
{
  {
    std::lock_guard Guard(IncomingLock);
    NewSink = std::move(NewOne);
  }
  Wake.Signal();
}

void TArpRequestEngine::TakeIncoming()
{
  std::vector<TArpTarget> New;
  {
    std::lock_guard Guard(IncomingLock);
    New.swap(Incoming);
    if (NewSink) {
      Sink = std::move(*NewSink);
      NewSink.reset();
    }
  }
  const auto Now = TClock::now();
  ForgetOldAnswers(Now);
  for (const TArpTarget& T : New) {
    auto Link = Links.find(T.IfIndex);
    if (Link == Links.end()) {
      if (!Transport->Open(T.IfIndex)) {
        Table.Complete({T.IfIndex, T.Address}, std::nullopt);
        continue;
      }
      Link = Links.try_emplace(T.IfIndex, Timing.PaceInterval).first;
    }
    // A request still open from an earlier asker who gave up serves the new one.
    if (Pending.try_emplace({T.IfIndex, T.Address}, TPending{T, 0, {}, Now}).second)
      Link->second.Firsts.emplace(Now, T.Address);
  }
}

// Gives the outcome to the askers and forgets the target.
void TArpRequestEngine::Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac)
{
  const TPending& P = It->second;
  Table.Complete(It->first, Mac);
  if (Mac && Sink) {
    Sink(It->first.Address, *Mac);
    const auto Until = TClock::now() + Timing.Silence;
    Answered.insert_or_assign(It->first, TAnswered{P.Target.Source, Until});
    AnsweredOrder.emplace_back(Until, It->first);
  }
  if (P.SendsDone > 0)
    Deadlines.erase({P.FirstSent + Timing.Silence, It->first});
  if (const auto L = Links.find(It->first.IfIndex); L != Links.end() && P.SendsDone < Timing.RequestsPerTarget)
    (P.SendsDone == 0 ? L->second.Firsts : L->second.Retries).erase({P.NextSend, P.Target.Address});
  Pending.erase(It);
}

// Forgets the answers older than a silence period; with no sink, keeps none.
void TArpRequestEngine::ForgetOldAnswers(TClock::time_point Now)
{
  while (!AnsweredOrder.empty() && AnsweredOrder.front().first < Now) {
    const auto It = Answered.find(AnsweredOrder.front().second);
    if (It != Answered.end() && It->second.Until == AnsweredOrder.front().first)
      Answered.erase(It);
    AnsweredOrder.pop_front();
  }
}

bool TArpRequestEngine::SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At)
{
  const TIPv4 Address = From.begin()->second;
  From.erase(From.begin());
  const TArpKey Key{IfIndex, Address};
  TPending& P = Pending.at(Key);
  if (!Transport->Send(P.Target))
    return false;
  Link.Pacer.Sent(At);
  if (P.SendsDone++ == 0) {
    P.FirstSent = At;
    Deadlines.emplace(At + Timing.Silence, Key);
  }
  if (P.SendsDone < Timing.RequestsPerTarget) {
    P.NextSend = At + Timing.RetryInterval;
    Link.Retries.emplace(P.NextSend, Address);
  }
  return true;
}

std::optional<TArpRequestEngine::TClock::time_point> TArpRequestEngine::SendDue(TClock::time_point Now)
{
  while (!Deadlines.empty() && Deadlines.begin()->first <= Now) {
    const auto It = Pending.find(Deadlines.begin()->second);
    if (It == Pending.end())
      Deadlines.erase(Deadlines.begin()); // cannot happen: Finish removes both together
    else
      Finish(It, std::nullopt);
  }
  TClock::time_point Next = Now + std::chrono::seconds(1);
  if (!Deadlines.empty())
    Next = std::min(Next, Deadlines.begin()->first);

  for (auto& [IfIndex, Link] : Links) {
    for (;;) {
      TQueue* From = nullptr;
      if (!Link.Firsts.empty() && Link.Firsts.begin()->first <= Now)
        From = &Link.Firsts;
      else if (!Link.Retries.empty() && Link.Retries.begin()->first <= Now)
        From = &Link.Retries;
      if (From == nullptr)
        break;
      const auto At = TClock::now();
      if (const auto Slot = Link.Pacer.NextSlot(At); Slot > At) {
        Next = std::min(Next, Slot);
        break;
      }
      if (!SendOne(Link, *From, IfIndex, At))
        return std::nullopt;
    }
    for (const TQueue* Q : {&Link.Retries, &Link.Firsts})
      if (!Q->empty() && Q->begin()->first > Now)
        Next = std::min(Next, Q->begin()->first);
  }
  return Next;
}

std::optional<TIPv4> TArpRequestEngine::AskedFrom(int IfIndex, TIPv4 Address) const
{
  if (const auto It = Pending.find({IfIndex, Address}); It != Pending.end())
    return It->second.Target.Source;
  if (const auto It = Answered.find({IfIndex, Address}); It != Answered.end())
    return It->second.Source;
  return std::nullopt;
}

void TArpRequestEngine::Replied(int IfIndex, TIPv4 Address, const TMacBytes& Mac)
{
  const bool Usable = (Mac[0] & 1) == 0 && std::any_of(Mac.begin(), Mac.end(), [](std::uint8_t B) { return B != 0; });
  if (!Usable)
    return;
  if (const auto It = Pending.find({IfIndex, Address}); It != Pending.end()) {
    Finish(It, Mac);
    return;
  }
  // A later answer within the silence period after the first: a second host claiming the address.
  const auto It = Answered.find({IfIndex, Address});
  if (It != Answered.end() && It->second.Until >= TClock::now() && Sink)
    Sink(Address, Mac);
}

void TArpRequestEngine::Refused(int IfIndex, TIPv4 Address)
{
  if (const auto It = Pending.find({IfIndex, Address}); It != Pending.end())
    Finish(It, std::nullopt);
}

// The transport is gone or the engine stops: every ask, waiting or still to come, answers false.
void TArpRequestEngine::EndService()
{
  EndedFlag.store(true);
  std::vector<TArpTarget> Left;
  {
    std::lock_guard Guard(IncomingLock);
    Closed = true;
    Left.swap(Incoming);
  }
  for (const TArpTarget& T : Left)
    if (!Pending.count({T.IfIndex, T.Address}))
      Table.Complete({T.IfIndex, T.Address}, std::nullopt);
  while (!Pending.empty())
    Finish(Pending.begin(), std::nullopt);
  Transport->Close();
}

void TArpRequestEngine::Run()
{
  std::vector<int> Descriptors;
  std::vector<pollfd> Fds;
  while (!Stopping.load()) {
    TakeIncoming();
    const auto Next = SendDue(TClock::now());
    if (!Next)
      break;
    Descriptors.clear();
    Transport->Descriptors(Descriptors);
    Fds.assign(1, pollfd{static_cast<int>(Wake.Handle()), POLLIN, 0});
    for (const int Fd : Descriptors)
      Fds.push_back({Fd, POLLIN, 0});
    // With nothing pending, sleep until woken.
    const timespec Timeout = ToTimespec(*Next - TClock::now());
    if (ppoll(Fds.data(), Fds.size(), Pending.empty() ? nullptr : &Timeout, nullptr) <= 0)
      continue;
    if ((Fds[0].revents & POLLIN) != 0)
      Wake.Clear();
    bool Gone = false;
    for (std::size_t I = 1; I < Fds.size() && !Gone; ++I)
      Gone = Fds[I].revents != 0 && !Transport->Read(Fds[I].fd, (Fds[I].revents & POLLERR) != 0, *this);
    if (Gone)
      break;
  }
  EndService();
}

} // namespace vireloc::platform
