#include "ArpServer.h"

#include "linux/Deadline.h"
#include "linux/PacketSocket.h"

#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <variant>

namespace vireloc::helper {
namespace {

// Messages or frames handled in one turn of the loop before it looks at the other descriptors.
constexpr int Batch = 256;

} // namespace

bool TArpServer::Report(const platform::THelperReport& R)
{
  const auto Message = platform::EncodeHelperReport(R);
  // Blocking: a report waits for room rather than being lost; the engine reads continuously.
  for (;;) {
    if (send(Client, Message.data(), Message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Message.size()))
      return true;
    if (errno != EINTR) {
      ReportFailed = true;
      return false;
    }
  }
}

std::optional<EServeEnd> TArpServer::ReadRequests()
{
  for (int I = 0; I < Batch; ++I) {
    // One byte more than a message, and MSG_TRUNC: an oversized message shows its real size.
    std::array<std::uint8_t, platform::ArpHelperMessageSize + 1> Buffer;
    const ssize_t N = recv(Client, Buffer.data(), Buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (N < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return std::nullopt;
      if (errno == EINTR)
        continue;
      return Failed;
    }
    if (N == 0) // the end of the socket (an empty message reads the same, and ends it as well)
      return PeerClosed;
    if (static_cast<std::size_t>(N) != platform::ArpHelperMessageSize)
      return Malformed;
    const auto Request = platform::ParseHelperRequest(std::span(Buffer.data(), platform::ArpHelperMessageSize));
    if (!Request)
      return Malformed;
    const auto Checked = CheckRequest(Interfaces.Current(), *Request, Interfaces.RouteTo(Request->Target));
    if (const auto* Refusal = std::get_if<platform::EHelperRefusal>(&Checked)) {
      if (!Report(platform::THelperRefusal{Request->IfIndex, Request->Target, *Refusal}))
        return Failed;
      continue;
    }
    TLinkQueue& Q = QueueOf(Request->IfIndex);
    if (Q.Targets.size() >= QueueLimit) {
      if (!Report(platform::THelperRefusal{Request->IfIndex, Request->Target, platform::EHelperRefusal::QueueFull}))
        return Failed;
      continue;
    }
    Q.Targets.push_back(Request->Target);
  }
  return std::nullopt;
}

TArpServer::TLinkQueue& TArpServer::QueueOf(int IfIndex)
{
  const auto [It, New] = Queues.try_emplace(IfIndex);
  // A new queue (or one forgotten while idle) starts where a previous holder's could have left the pace.
  if (New)
    It->second.PerSecond.AssumeFullUntil(ClaimedAt, PaceInterval, HandoverBurst);
  return It->second;
}

std::optional<TArpServer::TClock::time_point> TArpServer::SendDue()
{
  if (InFlight) {
    const auto Now = TClock::now();
    if (platform::UnsentBytes(Packet) > 0)
      return Now + LeftCheck;
    TLinkQueue& Q = Queues.at(*InFlight); // kept while a frame of it is in flight
    Q.LastSent = Now;
    Q.PerSecond.Sent(Now);
    InFlight.reset();
  }
  std::optional<TClock::time_point> Next;
  for (auto& [IfIndex, Q] : Queues) {
    while (!Q.Targets.empty()) {
      const auto At = TClock::now();
      if (const auto Slot = std::max(Q.Pacer.NextStart(), Q.PerSecond.NextStart()); Slot > At) {
        Next = Next ? std::min(*Next, Slot) : Slot;
        break;
      }
      const TIPv4 Target = Q.Targets.front();
      Q.Targets.pop_front();
      // Checked again: the interface or its addresses may have changed while the request waited.
      const auto Checked = CheckRequest(Interfaces.Current(), {IfIndex, Target}, Interfaces.RouteTo(Target));
      if (const auto* Refusal = std::get_if<platform::EHelperRefusal>(&Checked)) {
        Report(platform::THelperRefusal{IfIndex, Target, *Refusal});
        continue;
      }
      const auto& Plan = std::get<TSendPlan>(Checked);
      // A failed send (link down, queue full) takes its turn all the same; the engine retries.
      platform::SendArpRequest(Packet, IfIndex, Plan.SourceMac, Plan.Source, Plan.Target);
      Q.Pacer.Sent(At);
      Asked[{IfIndex, Target}] = {Plan.Source, At + AnswerWindow};
      // Held by a queue or the driver: counted when it leaves. (Unreadable counts as left.)
      if (platform::UnsentBytes(Packet) > 0) {
        InFlight = IfIndex;
        return TClock::now() + LeftCheck;
      }
      Q.LastSent = TClock::now();
      Q.PerSecond.Sent(Q.LastSent);
    }
  }
  return Next;
}

void TArpServer::ReadReplies()
{
  for (int I = 0; I < Batch; ++I) {
    // None: all read, or an error the socket reported once (a link that went away): look again at the next poll.
    const auto Got = platform::ReceiveArpFrame(Packet);
    if (!Got)
      return;
    if (!Got->CameToThisHost())
      continue;
    const auto& Frame = *Got->Packet;
    const auto It = Asked.find({Got->IfIndex, Frame.SenderIp});
    if (It == Asked.end() || It->second.Until < TClock::now() ||
        !platform::IsAnswerTo(Frame, Frame.SenderIp, It->second.Source))
      continue;
    if (!Report(platform::THelperReply{Got->IfIndex, Frame.SenderIp, Frame.SenderMac}))
      return;
  }
}

void TArpServer::Forget(TClock::time_point Now)
{
  if (Now < NextForget)
    return;
  std::erase_if(Asked, [&](const auto& Entry) { return Entry.second.Until < Now; });
  // An idle queue goes with its pacing once no second holds a send of both it and a new one.
  std::erase_if(Queues, [&](const auto& Entry) {
    return Entry.second.Targets.empty() && Entry.second.LastSent + std::chrono::seconds(1) < Now &&
           Entry.first != InFlight;
  });
  NextForget = Now + std::chrono::seconds(1);
}

EServeEnd TArpServer::Run()
{
  for (;;) {
    const auto Next = SendDue();
    if (ReportFailed)
      return Failed;
    Forget(TClock::now());
    std::array<pollfd, 3> Fds{{{Client, POLLIN, 0}, {Packet, POLLIN, 0}, {Interfaces.WatchFd(), POLLIN, 0}}};
    const timespec Timeout = platform::ToTimespec(Next ? *Next - TClock::now() : std::chrono::nanoseconds{0});
    if (ppoll(Fds.data(), Fds.size(), Next ? &Timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR)
        continue;
      return Failed;
    }
    if (Fds[2].revents != 0)
      Interfaces.TakeNotifications();
    if (Fds[1].revents != 0)
      ReadReplies();
    if (Fds[0].revents != 0)
      if (const auto End = ReadRequests())
        return *End;
    if (ReportFailed)
      return Failed;
  }
}

} // namespace vireloc::helper
