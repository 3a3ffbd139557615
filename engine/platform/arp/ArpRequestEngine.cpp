#include "platform/arp/ArpRequestEngine.h"

#include <algorithm>

namespace vireloc::platform {

TArpRequestEngine::TArpRequestEngine(std::unique_ptr<TArpTransport> T, TArpTiming Timings, std::unique_ptr<TArpWait> W)
    : Timing(Timings), Transport(std::move(T)), Waiter(std::move(W))
{
  if (Transport && Waiter && Wake.Valid()) {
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

bool TArpRequestEngine::Enqueue(const TIncoming& Target)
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

std::unique_ptr<TArpHold> TArpRequestEngine::StartAhead(const TArpTarget& Target) { return Start({Target, {}}); }

std::unique_ptr<TArpHold> TArpRequestEngine::StartOnceMore(const TArpTarget& Target, std::chrono::milliseconds Patience)
{
  return Start({Target, Patience});
}

std::unique_ptr<TArpHold> TArpRequestEngine::Start(const TIncoming& Target)
{
  if (Ended())
    return nullptr;
  try {
    auto Ticket = Table.Join({Target.Target.IfIndex, Target.Target.Address});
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
  const auto Lifetime = Timing.RetryInterval * std::max(0, Timing.RequestsPerTarget - 1) + Timing.Wait;
  const auto PerLifetime = Lifetime / std::max(Timing.PaceInterval, std::chrono::microseconds{1});
  // Two lifetimes: a backlog of requests keeps every pacing slot busy while
  // the thread waits out the silence of the oldest ones.
  return static_cast<std::size_t>(std::max<std::int64_t>(16, 2 * PerLifetime));
}

bool TArpRequestEngine::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  if (Ended())
    return false;
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst() && !Enqueue({Target, {}}))
      Table.Complete(Ticket.Key(), std::nullopt);
    // The receiver always completes a request it took, after a wait in the
    // pacing queue that grows with the number of askers; the limit only
    // guards against a receiver that stopped.
    const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + 10 * Timing.Wait + std::chrono::seconds(60));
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
  std::vector<TIncoming> New;
  {
    std::lock_guard Guard(IncomingLock);
    New.swap(Incoming);
    if (NewSink) {
      Sink = std::move(*NewSink);
      NewSink.reset();
    }
  }
  const auto Now = Waiter->Now();
  ForgetOld(Answered, AnsweredOrder, Now);
  ForgetOld(Silenced, SilencedOrder, Now);
  for (const TIncoming& In : New) {
    const TArpTarget& T = In.Target;
    auto Link = Links.find(T.IfIndex);
    if (Link == Links.end()) {
      if (!Transport->Open(T.IfIndex)) {
        Table.Complete({T.IfIndex, T.Address}, std::nullopt);
        continue;
      }
      Link = Links.try_emplace(T.IfIndex, Timing.PaceInterval).first;
    }
    TPending P;
    P.Target = T;
    P.Once = In.Patience.has_value();
    P.Requests = P.Once ? 1 : std::max(1, Timing.RequestsPerTarget);
    P.Assured = std::clamp(Timing.AssuredRequests, 1, P.Requests);
    if (!P.Once && Lossy(Link->second, Now))
      RaiseForLoss(P);
    P.Wait = In.Patience ? *In.Patience : Timing.Wait;
    P.Queued = EQueue::Firsts;
    P.NextSend = Now;
    // A request still open from an earlier asker who gave up serves the new one.
    if (Pending.try_emplace({T.IfIndex, T.Address}, P).second)
      Link->second.Firsts.emplace(Now, T.Address);
  }
}

TArpRequestEngine::TQueue& TArpRequestEngine::QueueOf(TLink& Link, EQueue Q)
{
  return Q == EQueue::Firsts ? Link.Firsts : Q == EQueue::Retries ? Link.Retries : Link.Extras;
}

void TArpRequestEngine::SetDeadline(const TArpKey& Key, TPending& P, std::optional<TClock::time_point> At)
{
  if (P.Deadline)
    Deadlines.erase({*P.Deadline, Key});
  P.Deadline = At;
  if (At)
    Deadlines.emplace(*At, Key);
}

void TArpRequestEngine::RaiseForLoss(TPending& P) const
{
  P.Requests = std::max(P.Requests, Timing.LossyRequests);
  P.Assured = std::max(P.Assured, std::min(Timing.LossyAssured, P.Requests));
}

bool TArpRequestEngine::Lossy(const TLink& Link, TClock::time_point Now) const
{
  return Link.LossSeen && Now - *Link.LossSeen < Timing.LossMemory;
}

void TArpRequestEngine::CountAnswer(int IfIndex, TLink& Link, const TArpKey& Answering, int Sends,
                                    TClock::time_point Now)
{
  if (Link.LastAnswer && Now - *Link.LastAnswer >= Timing.LossMemory)
    Link.Answers = Link.RetryAnswers = 0;
  Link.LastAnswer = Now;
  ++Link.Answers;
  if (Sends < 2)
    return;
  ++Link.RetryAnswers;
  const bool Was = Lossy(Link, Now);
  if (!Was && (Link.RetryAnswers < Timing.LossHosts || 100 * Link.RetryAnswers < Timing.LossPercent * Link.Answers))
    return;
  Link.LossSeen = Now;
  if (Was)
    return;
  for (auto It = Pending.lower_bound({IfIndex, 0}); It != Pending.end() && It->first.IfIndex == IfIndex; ++It) {
    TPending& P = It->second;
    if (P.Once || It->first == Answering)
      continue;
    RaiseForLoss(P);
    if (P.SendsDone == 0 || P.SendsDone >= P.Requests)
      continue; // its first request still waits, or it has had them all
    // Its next request: an assured retry (no deadline until it goes), or an
    // extra one, which leaves the last request's wait in force.
    const EQueue Want = P.SendsDone < P.Assured ? EQueue::Retries : EQueue::Extras;
    if (P.Queued == Want || P.Queued == EQueue::Retries)
      continue;
    if (P.Queued != EQueue::None)
      QueueOf(Link, P.Queued).erase({P.NextSend, P.Target.Address});
    else
      P.NextSend = P.LastSend + Timing.RetryInterval;
    P.Queued = Want;
    QueueOf(Link, Want).emplace(P.NextSend, P.Target.Address);
    if (Want == EQueue::Retries)
      SetDeadline(It->first, P, std::nullopt);
  }
}

// Gives the outcome to the askers and forgets the target.
void TArpRequestEngine::Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac)
{
  TPending& P = It->second;
  Table.Complete(It->first, Mac);
  const auto Now = Waiter->Now();
  if (Mac && !P.Once)
    if (const auto L = Links.find(It->first.IfIndex); L != Links.end())
      CountAnswer(It->first.IfIndex, L->second, It->first, P.SendsDone, Now);
  if (Mac && Sink) {
    Sink(It->first.Address, *Mac);
    Remember(Answered, AnsweredOrder, It->first, {P.Target.Source, Now + Timing.RetryInterval * 2 + Timing.Wait});
  } else if (!Mac && Sink && P.SendsDone > 0 && Timing.LateWindow.count() > 0) {
    Remember(Silenced, SilencedOrder, It->first, {P.Target.Source, Now + Timing.LateWindow});
  }
  SetDeadline(It->first, P, std::nullopt);
  if (const auto L = Links.find(It->first.IfIndex); L != Links.end() && P.Queued != EQueue::None)
    QueueOf(L->second, P.Queued).erase({P.NextSend, P.Target.Address});
  Pending.erase(It);
}

void TArpRequestEngine::Remember(std::map<TArpKey, TAnswered>& Record,
                                 std::deque<std::pair<TClock::time_point, TArpKey>>& Order, const TArpKey& Key,
                                 TAnswered Entry)
{
  Record.insert_or_assign(Key, Entry);
  Order.emplace_back(Entry.Until, Key);
}

// Forgets the entries whose time is over; with no sink, none are kept.
void TArpRequestEngine::ForgetOld(std::map<TArpKey, TAnswered>& Record,
                                  std::deque<std::pair<TClock::time_point, TArpKey>>& Order, TClock::time_point Now)
{
  while (!Order.empty() && Order.front().first < Now) {
    const auto It = Record.find(Order.front().second);
    if (It != Record.end() && It->second.Until == Order.front().first)
      Record.erase(It);
    Order.pop_front();
  }
}

bool TArpRequestEngine::SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At)
{
  const TIPv4 Address = From.begin()->second;
  From.erase(From.begin());
  const TArpKey Key{IfIndex, Address};
  TPending& P = Pending.at(Key);
  P.Queued = EQueue::None;
  if (!Transport->Send(P.Target))
    return false;
  Link.Pacer.Sent(At);
  ++P.SendsDone;
  P.LastSend = At;
  if (P.SendsDone < P.Requests) {
    P.NextSend = At + Timing.RetryInterval;
    P.Queued = P.SendsDone < P.Assured ? EQueue::Retries : EQueue::Extras;
    QueueOf(Link, P.Queued).emplace(P.NextSend, Address);
  }
  // Silent once the last request has had its wait: an assured retry still
  // to go sets no deadline, however long it waits for the pace; an extra one
  // that never gets a slot leaves this one's wait in force.
  SetDeadline(Key, P, P.Queued == EQueue::Retries ? std::nullopt : std::optional(At + P.Wait));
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

  const auto Due = [&](const TQueue& Q) { return !Q.empty() && Q.begin()->first <= Now; };
  for (auto& [IfIndex, Link] : Links) {
    for (;;) {
      TQueue* From = nullptr;
      if (Due(Link.Retries))
        From = &Link.Retries;
      else if (Due(Link.Firsts))
        From = &Link.Firsts;
      else if (Due(Link.Extras))
        From = &Link.Extras;
      if (From == nullptr)
        break;
      const auto At = Waiter->Now();
      if (const auto Slot = Link.Pacer.NextSlot(At); Slot > At) {
        Next = std::min(Next, Slot);
        break;
      }
      if (!SendOne(Link, *From, IfIndex, At))
        return std::nullopt;
    }
    for (const TQueue* Q : {&Link.Firsts, &Link.Retries, &Link.Extras})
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
  if (const auto It = Silenced.find({IfIndex, Address}); It != Silenced.end())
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
  const auto Now = Waiter->Now();
  // A later answer within the silence period after the first: a second host claiming the address.
  if (const auto It = Answered.find({IfIndex, Address}); It != Answered.end()) {
    if (It->second.Until >= Now && Sink)
      Sink(Address, Mac);
    return;
  }
  // An answer after the silence: a slow host. It counts as the address's
  // answer, and later ones as claims of other hosts.
  if (const auto It = Silenced.find({IfIndex, Address}); It != Silenced.end() && It->second.Until >= Now && Sink) {
    const TIPv4 Source = It->second.Source;
    Silenced.erase(It);
    Sink(Address, Mac);
    Remember(Answered, AnsweredOrder, {IfIndex, Address}, {Source, Now + Timing.RetryInterval * 2 + Timing.Wait});
  }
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
  std::vector<TIncoming> Left;
  {
    std::lock_guard Guard(IncomingLock);
    Closed = true;
    Left.swap(Incoming);
  }
  for (const TIncoming& In : Left)
    if (!Pending.count({In.Target.IfIndex, In.Target.Address}))
      Table.Complete({In.Target.IfIndex, In.Target.Address}, std::nullopt);
  while (!Pending.empty())
    Finish(Pending.begin(), std::nullopt);
  Transport->Close();
}

void TArpRequestEngine::Run()
{
  std::vector<int> Descriptors;
  std::vector<unsigned> Ready;
  while (!Stopping.load()) {
    TakeIncoming();
    const auto Next = SendDue(Waiter->Now());
    if (!Next)
      break;
    Descriptors.clear();
    Transport->Descriptors(Descriptors);
    // With nothing pending, sleep until woken.
    if (Waiter->Wait(Wake, Descriptors, Pending.empty() ? std::nullopt : Next, Ready))
      Wake.Clear();
    bool Gone = false;
    for (std::size_t I = 0; I < Descriptors.size() && !Gone; ++I)
      Gone = Ready[I] != TArpWait::Quiet && !Transport->Read(Descriptors[I], (Ready[I] & TArpWait::Failed) != 0, *this);
    if (Gone)
      break;
  }
  EndService();
}

} // namespace vireloc::platform
