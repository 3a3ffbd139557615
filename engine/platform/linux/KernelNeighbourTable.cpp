#include "platform/linux/KernelNeighbourTable.h"

#include "FileDescriptor.h"
#include "linux/Rtnetlink.h"
#include "platform/arp/NeighbourTableArp.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

namespace vireloc::platform {
namespace {

using common::TFileDescriptor;

constexpr std::uint16_t DiscardPort = 9;

// An integer from /proc/sys/net/ipv4/neigh/<Name>/<Key>; Fallback if unreadable.
int NeighSetting(const std::string& Name, const char* Key, int Fallback)
{
  std::ifstream In("/proc/sys/net/ipv4/neigh/" + Name + "/" + Key);
  int Value = Fallback;
  // A failed parse stores 0 in Value, so Fallback is returned explicitly.
  if (!(In >> Value))
    return Fallback;
  return Value;
}

TNeighbourEntry EntryOf(const TNeighbour& N)
{
  constexpr std::uint16_t Valid = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;
  TNeighbourEntry E;
  E.ReadAt = std::chrono::steady_clock::now();
  // A MAC alone is not enough: the state must also be one in which it counts. An entry still being
  // resolved matches neither branch and keeps the default State.
  if (N.Mac && (N.State & Valid) != 0) {
    E.State = TNeighbourEntry::Answered;
    E.Mac = *N.Mac;
  } else if (N.State == NUD_FAILED) {
    E.State = TNeighbourEntry::Failed;
  }
  return E;
}

} // namespace

TKernelNeighbourTable::TKernelNeighbourTable() = default;

TKernelNeighbourTable::~TKernelNeighbourTable()
{
  // Set before the signal, so that the woken listener finds it true and leaves its loop.
  Stopping.store(true);
  Wake.Signal();
  if (Listener.joinable())
    Listener.join();
}

void TKernelNeighbourTable::Watch(TSeen Seen)
{
  // The listener polls without a timeout, so without a valid Wake it could not be stopped. A
  // second call changes nothing; assigning over a running thread would terminate the program.
  if (!Wake.Valid() || Listener.joinable())
    return;
  try {
    Notifications = std::make_unique<TRtnetlinkSocket>(RTMGRP_NEIGH);
    Listener = std::thread([this, Seen = std::move(Seen)] { Listen(*Notifications, Seen); });
  } catch (const std::exception&) {
    // No notifications: the mechanism looks periodically instead.
  }
}

void TKernelNeighbourTable::Listen(TRtnetlinkSocket& Socket, const TSeen& Seen)
{
  std::array<pollfd, 2> Fds{pollfd{static_cast<int>(Wake.Handle()), POLLIN, 0}, pollfd{Socket.Fd(), POLLIN, 0}};
  while (!Stopping.load()) {
    // A wake-up without socket data goes back to the loop condition, which is where Stopping is
    // seen.
    if (poll(Fds.data(), Fds.size(), -1) <= 0 || (Fds[1].revents & POLLIN) == 0)
      continue;
    // A lost notification (ENOBUFS) is made good by the mechanism's periodic look.
    Socket.Drain([&Seen](const nlmsghdr& M) {
      if (const auto N = ParseNeighbour(M))
        Seen({N->IfIndex, N->Address}, EntryOf(*N));
    });
  }
}

std::optional<TNeighbourEntry> TKernelNeighbourTable::Lookup(const TArpKey& Key)
{
  // One query socket per thread, kept: a resolution looks several times.
  thread_local std::unique_ptr<TRtnetlinkSocket> Socket;
  if (!Socket)
    Socket = std::make_unique<TRtnetlinkSocket>();
  const auto N = NeighbourOf(*Socket, Key.IfIndex, Key.Address);
  if (!N)
    return std::nullopt;
  return EntryOf(*N);
}

bool TKernelNeighbourTable::Trigger(const TArpTarget& Target)
{
  TFileDescriptor Fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!Fd.Valid())
    return false;
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(DiscardPort);
  To.sin_addr.s_addr = htonl(Target.Address);
  const char Byte = 0;
  // True means only that the kernel took the datagram, not that the address answered.
  return sendto(Fd.Get(), &Byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 1;
}

TNeighbourTiming TKernelNeighbourTable::Timing(int IfIndex)
{
  char Name[IF_NAMESIZE] = {};
  TNeighbourTiming T;
  if (if_indextoname(static_cast<unsigned>(IfIndex), Name) == nullptr)
    return T;
  // With the defaults 3 + 0 requests, 1000 ms apart, silence takes about 3 s. The lower bounds of
  // 1 request and 10 ms keep that time above zero when a setting is 0.
  T.Solicit = std::max(1, NeighSetting(Name, "mcast_solicit", 3) + NeighSetting(Name, "app_solicit", 0));
  T.Retrans = std::chrono::milliseconds(std::max(10, NeighSetting(Name, "retrans_time_ms", 1000)));
  return T;
}

TNeighbourRoom TKernelNeighbourTable::Room(int /*IfIndex*/)
{
  std::optional<TNeighbourTableState> State;
  try {
    TRtnetlinkSocket S;
    State = ArpTableState(S);
  } catch (const std::exception&) {
  }
  // Unreadable: the kernel's defaults (gc_thresh2 512, gc_thresh3 1024) with the table taken as ours alone.
  const TNeighbourTableState T = State.value_or(TNeighbourTableState{128, 512, 1024, 0});
  // With thresholds 512 and 1024 the limit is min(512 - 64, 512) = 448; with 4096 for both, half
  // of Thresh3 decides: min(3584, 2048) = 2048. The last value tells the caller whether the
  // figures were really read.
  return {T.Entries, std::min<std::int64_t>(T.Thresh2 - T.Thresh2 / 8, T.Thresh3 / 2), State.has_value()};
}

std::unique_ptr<TArpMechanism> MakeKernelNeighbourTableArp()
{
  return std::make_unique<TNeighbourTableArp>(std::make_unique<TKernelNeighbourTable>());
}

} // namespace vireloc::platform
