#include "platform/linux/HelperArp.h"

#include "platform/linux/ArpHelperProtocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <variant>

namespace vireloc::platform {
namespace {

timespec ToTimespec(std::chrono::nanoseconds D)
{
  D = std::max(D, std::chrono::nanoseconds{0});
  const auto S = std::chrono::duration_cast<std::chrono::seconds>(D);
  return {static_cast<time_t>(S.count()), static_cast<long>((D - S).count())};
}

} // namespace

const char* InstalledArpHelperPath() { return VIRELOC_ARP_HELPER_PATH; }

std::unique_ptr<THelperArp> StartInstalledHelperArp(THelperProcess::EStart* Why)
{
  return THelperArp::Start(InstalledArpHelperPath(), {}, Why);
}

std::unique_ptr<THelperArp> THelperArp::Start(const std::string& HelperPath, TPacketArpTiming Timing,
                                              THelperProcess::EStart* Why)
{
  auto Process = THelperProcess::Start(HelperPath, Why);
  if (!Process)
    return nullptr;
  try {
    auto Mechanism = std::make_unique<THelperArp>(std::move(Process), Timing);
    if (!Mechanism->Ended())
      return Mechanism;
  } catch (const std::exception&) {
  }
  if (Why != nullptr)
    *Why = THelperProcess::EStart::Failed;
  return nullptr;
}

THelperArp::THelperArp(std::unique_ptr<THelperProcess> P, TPacketArpTiming T) : Timing(T), Process(std::move(P))
{
  if (Process && Wake.Valid()) {
    try {
      Receiver = std::thread([this] { Run(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  EndedFlag.store(true);
  Closed = true;
}

THelperArp::~THelperArp()
{
  Stopping.store(true);
  Signal();
  if (Receiver.joinable())
    Receiver.join();
  // Process goes last: closing the socket ends the helper, and it is reaped.
}

pid_t THelperArp::HelperPid() const { return Process ? Process->Pid() : -1; }

void THelperArp::Signal() { Wake.Signal(); }

bool THelperArp::Enqueue(const TArpTarget& Target)
{
  {
    std::lock_guard Guard(IncomingLock);
    if (Closed)
      return false;
    Incoming.push_back(Target);
  }
  Signal();
  return true;
}

std::unique_ptr<TArpHold> THelperArp::StartAhead(const TArpTarget& Target)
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

std::size_t THelperArp::AheadLimit() const
{
  const auto PerSilence = Timing.Silence / std::max(Timing.PaceInterval, std::chrono::microseconds{1});
  return static_cast<std::size_t>(std::max<std::int64_t>(16, 2 * PerSilence));
}

bool THelperArp::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  if (Ended())
    return false;
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst() && !Enqueue(Target))
      Table.Complete(Ticket.Key(), std::nullopt);
    // The receiver always completes a request it took; the limit only guards against one that stopped.
    const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + 10 * Timing.Silence + std::chrono::seconds(60));
    if (!Answer)
      return false;
    Mac = *Answer;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void THelperArp::TakeIncoming()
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
    // A request still open from an earlier asker who gave up serves the new one.
    if (Pending.try_emplace({T.IfIndex, T.Address}, TPending{T, 0, {}, Now}).second)
      Links.try_emplace(T.IfIndex, Timing.PaceInterval).first->second.Firsts.emplace(Now, T.Address);
  }
}

void THelperArp::Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac)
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
  if (const auto L = Links.find(It->first.IfIndex); L != Links.end() && P.SendsDone < Timing.Sends)
    (P.SendsDone == 0 ? L->second.Firsts : L->second.Retries).erase({P.NextSend, P.Target.Address});
  Pending.erase(It);
}

// Hands one request to the helper. False when the helper's socket is gone.
bool THelperArp::SendOne(TLink& Link, TQueue& From, int IfIndex, TClock::time_point At)
{
  const TIPv4 Address = From.begin()->second;
  From.erase(From.begin());
  const TArpKey Key{IfIndex, Address};
  TPending& P = Pending.at(Key);
  const auto Message = EncodeHelperRequest({IfIndex, Address});
  // Never blocks: a request that finds the socket full counts as made, as a failed send on the wire.
  if (send(Process->Fd(), Message.data(), Message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
      errno != EWOULDBLOCK && errno != EINTR)
    return false;
  Link.Pacer.Sent(At);
  if (P.SendsDone++ == 0) {
    P.FirstSent = At;
    Deadlines.emplace(At + Timing.Silence, Key);
  }
  if (P.SendsDone < Timing.Sends) {
    P.NextSend = At + Timing.RetryInterval;
    Link.Retries.emplace(P.NextSend, Address);
  }
  return true;
}

THelperArp::TClock::time_point THelperArp::SendDue(TClock::time_point Now)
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
      if (!SendOne(Link, *From, IfIndex, At)) {
        Stopping.store(true);
        return Now;
      }
    }
    for (const TQueue* Q : {&Link.Retries, &Link.Firsts})
      if (!Q->empty() && Q->begin()->first > Now)
        Next = std::min(Next, Q->begin()->first);
  }
  return Next;
}

void THelperArp::LateAnswer(const TArpKey& Key, const TMacBytes& Mac)
{
  const auto It = Answered.find(Key);
  if (It != Answered.end() && It->second.Until >= TClock::now() && Sink)
    Sink(Key.Address, Mac);
}

// Forgets the answers older than a silence period.
void THelperArp::ForgetOldAnswers(TClock::time_point Now)
{
  while (!AnsweredOrder.empty() && AnsweredOrder.front().first < Now) {
    const auto It = Answered.find(AnsweredOrder.front().second);
    if (It != Answered.end() && It->second.Until == AnsweredOrder.front().first)
      Answered.erase(It);
    AnsweredOrder.pop_front();
  }
}

void THelperArp::SetAnswerSink(TArpAnswerSink NewOne)
{
  {
    std::lock_guard Guard(IncomingLock);
    NewSink = std::move(NewOne);
  }
  Signal();
}

// Reads the helper's reports. False when the helper ended: its socket closed
// or failed, or it sent something that is not a reply or a refusal.
bool THelperArp::ReadReports()
{
  for (;;) {
    std::array<std::uint8_t, ArpHelperMessageSize + 1> Buffer;
    const ssize_t N = recv(Process->Fd(), Buffer.data(), Buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (N < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (N != static_cast<ssize_t>(ArpHelperMessageSize))
      return false; // 0: the helper ended
    const auto Report = ParseHelperReport(std::span(Buffer.data(), ArpHelperMessageSize));
    if (!Report || std::holds_alternative<THelperHello>(*Report))
      return false;
    if (const auto* Reply = std::get_if<THelperReply>(&*Report)) {
      const bool Usable = (Reply->SenderMac[0] & 1) == 0 &&
                          std::any_of(Reply->SenderMac.begin(), Reply->SenderMac.end(), [](auto B) { return B != 0; });
      if (const auto It = Pending.find({Reply->IfIndex, Reply->Sender}); It != Pending.end() && Usable)
        Finish(It, Reply->SenderMac);
      else if (Usable) // the helper reports every reply to what it asked: a second host may claim the address
        LateAnswer({Reply->IfIndex, Reply->Sender}, Reply->SenderMac);
    } else {
      const auto& Refusal = std::get<THelperRefusal>(*Report);
      if (const auto It = Pending.find({Refusal.IfIndex, Refusal.Target}); It != Pending.end())
        Finish(It, std::nullopt);
    }
  }
}

// The helper is gone or this mechanism stops: every ask, waiting or still to come, answers false.
void THelperArp::EndService()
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
  Process->CloseSocket();
}

void THelperArp::Run()
{
  while (!Stopping.load()) {
    TakeIncoming();
    const auto Now = TClock::now();
    const auto Next = SendDue(Now);
    if (Stopping.load())
      break;
    std::array<pollfd, 2> Fds{{{static_cast<int>(Wake.Handle()), POLLIN, 0}, {Process->Fd(), POLLIN, 0}}};
    // With nothing pending, sleep until woken.
    const timespec Timeout = ToTimespec(Next - TClock::now());
    const int Ready = ppoll(Fds.data(), Fds.size(), Pending.empty() ? nullptr : &Timeout, nullptr);
    if (Ready <= 0)
      continue;
    if ((Fds[0].revents & POLLIN) != 0)
      Wake.Clear();
    if (Fds[1].revents != 0 && !ReadReports())
      break;
  }
  EndService();
}

} // namespace vireloc::platform
