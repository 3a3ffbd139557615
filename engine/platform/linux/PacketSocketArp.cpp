#include "platform/linux/PacketSocketArp.h"

#include "platform/ArpFrame.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace vireloc::platform {
namespace {

using common::TFileDescriptor;

TFileDescriptor OpenLinkSocket(int IfIndex)
{
  TFileDescriptor Fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP)));
  if (!Fd.Valid())
    return Fd;
  sockaddr_ll Sll{};
  Sll.sll_family = AF_PACKET;
  Sll.sll_protocol = htons(ETH_P_ARP);
  Sll.sll_ifindex = IfIndex;
  if (bind(Fd.Get(), reinterpret_cast<const sockaddr*>(&Sll), sizeof Sll) != 0)
    Fd.Reset();
  return Fd;
}

timespec ToTimespec(std::chrono::nanoseconds D)
{
  D = std::max(D, std::chrono::nanoseconds{0});
  const auto S = std::chrono::duration_cast<std::chrono::seconds>(D);
  return {static_cast<time_t>(S.count()), static_cast<long>((D - S).count())};
}

} // namespace

TPacketSocketArp::TPacketSocketArp(TPacketArpTiming T) : Timing(T)
{
  if (!Wake.Valid())
    return;
  try {
    Receiver = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No receiver: every Ask answers false.
  }
}

TPacketSocketArp::~TPacketSocketArp()
{
  Stopping.store(true);
  Wake.Signal();
  if (Receiver.joinable())
    Receiver.join();
}

bool TPacketSocketArp::Available()
{
  // Protocol 0: the socket receives nothing and is closed at once.
  return TFileDescriptor(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)).Valid();
}

void TPacketSocketArp::Enqueue(const TArpTarget& Target)
{
  {
    std::lock_guard Guard(IncomingLock);
    Incoming.push_back(Target);
  }
  Wake.Signal();
}

std::unique_ptr<TArpHold> TPacketSocketArp::StartAhead(const TArpTarget& Target)
{
  if (!Receiver.joinable())
    return nullptr;
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst()) {
      Enqueue(Target);
      // The receiver completes every request it took, so this hold may go first.
      Table.Handover(Ticket);
    }
    return std::make_unique<TTicketHold>(Table, std::move(Ticket));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::size_t TPacketSocketArp::AheadLimit() const
{
  const auto PerSilence = Timing.Silence / std::max(Timing.PaceInterval, std::chrono::microseconds{1});
  // Two silence periods: a backlog of first requests keeps every pacing slot
  // busy while the thread waits out the silence of the oldest ones.
  return static_cast<std::size_t>(std::max<std::int64_t>(16, 2 * PerSilence));
}

bool TPacketSocketArp::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  if (!Receiver.joinable())
    return false;
  auto Ticket = Table.Join({Target.IfIndex, Target.Address});
  if (Ticket.IsFirst())
    Enqueue(Target);
  // The receiver always completes a request, after a wait in the pacing queue
  // that grows with the number of askers; the limit only guards against a
  // receiver that stopped.
  const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + 10 * Timing.Silence + std::chrono::seconds(60));
  if (!Answer)
    return false;
  Mac = *Answer;
  return true;
}

TPacketSocketArp::TLinkSocket* TPacketSocketArp::LinkFor(int IfIndex)
{
  auto It = Links.find(IfIndex);
  if (It == Links.end()) {
    TFileDescriptor Fd = OpenLinkSocket(IfIndex);
    if (!Fd.Valid())
      return nullptr;
    It = Links.emplace(IfIndex, std::make_unique<TLinkSocket>(std::move(Fd), Timing.PaceInterval)).first;
  }
  return It->second.get();
}

void TPacketSocketArp::TakeIncoming()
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
    const TArpKey Key{T.IfIndex, T.Address};
    TLinkSocket* Link = LinkFor(T.IfIndex);
    if (Link == nullptr) {
      Table.Complete(Key, std::nullopt);
      continue;
    }
    // A request still open from an earlier asker who gave up serves the new one.
    if (Pending.try_emplace(Key, TPending{T, 0, {}, Now}).second)
      Link->Firsts.emplace(Now, T.Address);
  }
}

// Gives the outcome to the askers and forgets the target.
void TPacketSocketArp::Finish(std::map<TArpKey, TPending>::iterator It, const std::optional<TMacBytes>& Mac)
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
    (P.SendsDone == 0 ? L->second->Firsts : L->second->Retries).erase({P.NextSend, P.Target.Address});
  Pending.erase(It);
}

void TPacketSocketArp::LateAnswer(const TArpKey& Key, const TMacBytes& Mac)
{
  const auto It = Answered.find(Key);
  if (It != Answered.end() && It->second.Until >= TClock::now() && Sink)
    Sink(Key.Address, Mac);
}

// Forgets the answers older than a silence period; with no sink, keeps none.
void TPacketSocketArp::ForgetOldAnswers(TClock::time_point Now)
{
  while (!AnsweredOrder.empty() && AnsweredOrder.front().first < Now) {
    const auto It = Answered.find(AnsweredOrder.front().second);
    if (It != Answered.end() && It->second.Until == AnsweredOrder.front().first)
      Answered.erase(It);
    AnsweredOrder.pop_front();
  }
}

void TPacketSocketArp::SetAnswerSink(TArpAnswerSink NewOne)
{
  {
    std::lock_guard Guard(IncomingLock);
    NewSink = std::move(NewOne);
  }
  Wake.Signal();
}

void TPacketSocketArp::SendOne(TLinkSocket& Link, TQueue& From, int IfIndex, TClock::time_point At)
{
  const TIPv4 Address = From.begin()->second;
  From.erase(From.begin());
  const TArpKey Key{IfIndex, Address};
  TPending& P = Pending.at(Key);
  const auto Frame = BuildArpRequest(P.Target.SourceMac, P.Target.Source, P.Target.Address);
  sockaddr_ll To{};
  To.sll_family = AF_PACKET;
  To.sll_protocol = htons(ETH_P_ARP);
  To.sll_ifindex = IfIndex;
  To.sll_halen = 6;
  std::fill_n(To.sll_addr, 6, std::uint8_t{0xFF});
  // A failed send (link down, queue full) counts as made: the retries and the silence deadline still apply.
  [[maybe_unused]] const auto Sent =
      sendto(Link.Fd.Get(), Frame.data(), Frame.size(), 0, reinterpret_cast<const sockaddr*>(&To), sizeof To);
  Link.Pacer.Sent(At);
  if (P.SendsDone++ == 0) {
    P.FirstSent = At;
    Deadlines.emplace(At + Timing.Silence, Key);
  }
  if (P.SendsDone < Timing.Sends) {
    P.NextSend = At + Timing.RetryInterval;
    Link.Retries.emplace(P.NextSend, Address);
  }
}

// Declares silent what waited long enough, then sends what is due, as far as
// each link's pacer allows. Returns when the loop must look again at the latest.
TPacketSocketArp::TClock::time_point TPacketSocketArp::SendDue(TClock::time_point Now)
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
      if (!Link->Firsts.empty() && Link->Firsts.begin()->first <= Now)
        From = &Link->Firsts;
      else if (!Link->Retries.empty() && Link->Retries.begin()->first <= Now)
        From = &Link->Retries;
      if (From == nullptr)
        break;
      const auto At = TClock::now();
      if (const auto Slot = Link->Pacer.NextSlot(At); Slot > At) {
        Next = std::min(Next, Slot);
        break;
      }
      SendOne(*Link, *From, IfIndex, At);
    }
    for (const TQueue* Q : {&Link->Retries, &Link->Firsts})
      if (!Q->empty() && Q->begin()->first > Now)
        Next = std::min(Next, Q->begin()->first);
  }
  return Next;
}

void TPacketSocketArp::ReadReplies(int IfIndex, TLinkSocket& Link)
{
  std::array<std::uint8_t, 2048> Buffer;
  for (;;) {
    sockaddr_ll From{};
    socklen_t FromLength = sizeof From;
    const ssize_t N =
        recvfrom(Link.Fd.Get(), Buffer.data(), Buffer.size(), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
    if (N < 0)
      return; // EAGAIN: all read; anything else: the next poll tells
    if (From.sll_pkttype == PACKET_OUTGOING || From.sll_ifindex != IfIndex)
      continue;
    const auto Packet = ParseArpFrame(std::span(Buffer.data(), static_cast<std::size_t>(N)));
    if (!Packet)
      continue;
    const auto It = Pending.find({IfIndex, Packet->SenderIp});
    if (It == Pending.end()) {
      if (const auto A = Answered.find({IfIndex, Packet->SenderIp});
          A != Answered.end() && IsAnswerTo(*Packet, Packet->SenderIp, A->second.Source))
        LateAnswer(A->first, Packet->SenderMac);
      continue;
    }
    if (!IsAnswerTo(*Packet, It->second.Target.Address, It->second.Target.Source))
      continue;
    Finish(It, Packet->SenderMac);
  }
}

void TPacketSocketArp::Run()
{
  std::vector<pollfd> Fds;
  std::vector<int> FdLinks;
  while (!Stopping.load()) {
    TakeIncoming();
    const auto Now = TClock::now();
    const auto Next = SendDue(Now);

    Fds.assign(1, pollfd{static_cast<int>(Wake.Handle()), POLLIN, 0});
    FdLinks.assign(1, 0);
    for (const auto& [IfIndex, Link] : Links) {
      Fds.push_back({Link->Fd.Get(), POLLIN, 0});
      FdLinks.push_back(IfIndex);
    }
    // With nothing pending, sleep until woken.
    const timespec Timeout = ToTimespec(Next - TClock::now());
    const int Ready = ppoll(Fds.data(), Fds.size(), Pending.empty() ? nullptr : &Timeout, nullptr);
    if (Ready <= 0)
      continue;
    if ((Fds[0].revents & POLLIN) != 0)
      Wake.Clear();
    for (std::size_t I = 1; I < Fds.size(); ++I) {
      const auto It = Links.find(FdLinks[I]);
      if (It == Links.end() || Fds[I].revents == 0)
        continue;
      if ((Fds[I].revents & POLLERR) != 0) { // e.g. the link went down: clear it; deadlines still run
        int Error = 0;
        socklen_t Length = sizeof Error;
        getsockopt(It->second->Fd.Get(), SOL_SOCKET, SO_ERROR, &Error, &Length);
      }
      ReadReplies(It->first, *It->second);
    }
  }
  // Wake every asker still waiting.
  while (!Pending.empty())
    Finish(Pending.begin(), std::nullopt);
}

} // namespace vireloc::platform
