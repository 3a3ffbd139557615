#include "platform/linux/NeighbourTableArp.h"

#include "FileDescriptor.h"
#include "Rtnetlink.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace vireloc::platform {
namespace {

using common::TFileDescriptor;

constexpr auto CheckInterval = std::chrono::milliseconds(500);
// How often the neighbour table's fill is read while resolutions are opened.
constexpr auto StateInterval = std::chrono::milliseconds(100);

// How many resolutions may be open with the table in state T, Open of them
// ours: the whole table stays an eighth of gc_thresh2 below it (the kernel
// starts evicting others' entries above gc_thresh2; the margin leaves room for
// what others add before the next read), and within half of gc_thresh3.
int OpenLimitFor(const TNeighbourTableState& T, int Open)
{
  const std::int64_t Safe = std::min<std::int64_t>(T.Thresh2 - T.Thresh2 / 8, T.Thresh3 / 2);
  const std::int64_t Others = std::max<std::int64_t>(0, std::int64_t{T.Entries} - Open);
  return static_cast<int>(std::clamp<std::int64_t>(Safe - Others, 0, 1 << 20));
}
constexpr std::uint16_t DiscardPort = 9;

// An integer from /proc/sys/net/ipv4/neigh/<Name>/<Key>; Fallback if unreadable.
int NeighSetting(const std::string& Name, const char* Key, int Fallback)
{
  std::ifstream In("/proc/sys/net/ipv4/neigh/" + Name + "/" + Key);
  int Value = Fallback;
  if (!(In >> Value))
    return Fallback;
  return Value;
}

bool HasAnswer(const std::optional<TNeighbour>& N)
{
  constexpr std::uint16_t Valid = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;
  return N && N->Mac && (N->State & Valid) != 0;
}

// Makes the kernel resolve Address: one byte to its discard port. False if the
// kernel refused the datagram (for instance a full neighbour table).
bool Trigger(TIPv4 Address)
{
  TFileDescriptor Fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!Fd.Valid())
    return false;
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_port = htons(DiscardPort);
  To.sin_addr.s_addr = htonl(Address);
  const char Byte = 0;
  return sendto(Fd.Get(), &Byte, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&To), sizeof To) == 1;
}

} // namespace

TNeighbourTableArp::TNeighbourTableArp()
{
  if (!Wake.Valid())
    return;
  try {
    Notifications = std::make_unique<TRtnetlinkSocket>(RTMGRP_NEIGH);
    Listener = std::thread([this] { Listen(*Notifications); });
  } catch (const std::exception&) {
    // No notifications: askers fall back on looking every CheckInterval.
  }
}

TNeighbourTableArp::~TNeighbourTableArp()
{
  Stopping.store(true);
  Ahead.Stop();
  Wake.Signal();
  if (Listener.joinable())
    Listener.join();
}

std::size_t TNeighbourTableArp::AheadLimit() const
{
  // As many as the workers: how many of them resolve at once is EnterSlot's.
  return AheadWorkers;
}

std::unique_ptr<TArpHold> TNeighbourTableArp::StartAhead(const TArpTarget& Target)
{
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    // A worker completes it (or finds it abandoned), so this hold may go first.
    if (Ticket.IsFirst()) {
      if (Stopping.load() || !Ahead.Post([this, Target](bool Cancelled) { ResolveAhead(Target, Cancelled); }))
        return nullptr;
      Table.Handover(Ticket);
    }
    return std::make_unique<TTicketHold>(Table, std::move(Ticket));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TNeighbourTableArp::ResolveAhead(const TArpTarget& Target, bool Cancelled)
{
  try {
    if (Cancelled || Stopping.load()) {
      Table.Complete({Target.IfIndex, Target.Address}, std::nullopt);
      return;
    }
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst())
      return; // nobody holds it any more: not needed
    Resolve(Target, Ticket);
  } catch (const std::exception&) {
    Table.Complete({Target.IfIndex, Target.Address}, std::nullopt);
  }
}

void TNeighbourTableArp::Listen(TRtnetlinkSocket& Socket)
{
  std::array<pollfd, 2> Fds{pollfd{static_cast<int>(Wake.Handle()), POLLIN, 0}, pollfd{Socket.Fd(), POLLIN, 0}};
  while (!Stopping.load()) {
    if (poll(Fds.data(), Fds.size(), -1) <= 0 || (Fds[1].revents & POLLIN) == 0)
      continue;
    // A lost notification (ENOBUFS) is made good by the askers' periodic look at the table.
    Socket.Drain([this](const nlmsghdr& M) {
      if (const auto N = ParseNeighbour(M)) {
        Table.Poke({N->IfIndex, N->Address});
        // An entry that changed its MAC: another host answered for the address.
        std::lock_guard Guard(SinkLock);
        if (HasAnswer(N) && Sink)
          Sink(N->Address, *N->Mac);
      }
    });
  }
}

TNeighbourTableArp::TLinkSettings TNeighbourTableArp::SettingsOf(int IfIndex) const
{
  char Name[IF_NAMESIZE] = {};
  TLinkSettings S;
  if (if_indextoname(static_cast<unsigned>(IfIndex), Name) == nullptr)
    return S;
  S.Solicit = std::max(1, NeighSetting(Name, "mcast_solicit", 3) + NeighSetting(Name, "app_solicit", 0));
  S.Retrans = std::chrono::milliseconds(std::max(10, NeighSetting(Name, "retrans_time_ms", 1000)));
  return S;
}

TSendPacer& TNeighbourTableArp::PacerFor(int IfIndex, const TLinkSettings& Settings)
{
  std::lock_guard Guard(PacersLock);
  auto& P = Pacers[IfIndex];
  if (!P) // each resolution may cost the kernel Solicit requests
    P = std::make_unique<TSendPacer>(std::chrono::microseconds(1'000'000 / RequestsPerSecond) * Settings.Solicit);
  return *P;
}

int TNeighbourTableArp::OpenLimit(std::unique_lock<std::mutex>& Guard)
{
  const auto Now = TClock::now();
  if (Reading || Now - StateRead < StateInterval)
    return SlotLimit;
  Reading = true;
  const int Open = SlotsInTable;
  Guard.unlock();
  std::optional<TNeighbourTableState> State;
  try {
    TRtnetlinkSocket S;
    State = ArpTableState(S);
  } catch (const std::exception&) {
  }
  // Unreadable: the kernel's defaults (gc_thresh2 512, gc_thresh3 1024) with the table taken as ours alone.
  const int Limit = OpenLimitFor(State.value_or(TNeighbourTableState{128, 512, 1024, 0}), State ? Open : 0);
  Guard.lock();
  Reading = false;
  StateRead = TClock::now();
  SlotLimit = Limit;
  SlotFree.notify_all(); // the limit may have grown
  return SlotLimit;
}

void TNeighbourTableArp::EnterSlot()
{
  std::unique_lock Guard(SlotsLock);
  // A full table is waited out: the kernel's periodic collection or others
  // free entries, and the state is read again every StateInterval.
  while (SlotsUsed >= OpenLimit(Guard))
    SlotFree.wait_for(Guard, StateInterval);
  ++SlotsUsed;
}

void TNeighbourTableArp::InTable()
{
  std::lock_guard Guard(SlotsLock);
  ++SlotsInTable;
}

void TNeighbourTableArp::LeaveSlot(bool WasInTable)
{
  {
    std::lock_guard Guard(SlotsLock);
    --SlotsUsed;
    if (WasInTable)
      --SlotsInTable;
  }
  SlotFree.notify_one();
}

void TNeighbourTableArp::SetAnswerSink(TArpAnswerSink NewOne)
{
  std::lock_guard Guard(SinkLock);
  Sink = std::move(NewOne);
}

bool TNeighbourTableArp::Ask(const TArpTarget& Target, TMacBytes& Mac)
{
  try {
    auto Ticket = Table.Join({Target.IfIndex, Target.Address});
    if (Ticket.IsFirst())
      Resolve(Target, Ticket);
    const auto Answer = Table.AwaitOutcome(Ticket, TClock::now() + std::chrono::seconds(30));
    if (!Answer)
      return false;
    Mac = *Answer;
    return true;
  } catch (const std::exception&) {
    return false; // no rtnetlink socket: nothing can be learnt
  }
}

// Run by the first asker of a target; always completes the request.
bool TNeighbourTableArp::Resolve(const TArpTarget& Target, TArpRequestTable::TTicket& Ticket)
{
  TRtnetlinkSocket S;
  const TArpKey Key = Ticket.Key();
  auto Entry = NeighbourOf(S, Target.IfIndex, Target.Address);
  if (HasAnswer(Entry))
    return Table.Complete(Key, Entry->Mac);

  const TLinkSettings Settings = SettingsOf(Target.IfIndex);
  TSendPacer& Pacer = PacerFor(Target.IfIndex, Settings);
  // Only a resolution that makes a new entry grows the table: one whose
  // address already has an entry (FAILED from an earlier scan…) needs no slot.
  const bool Grows = !Entry;
  if (Grows)
    EnterSlot();
  struct TSlotGuard {
    TNeighbourTableArp* Self;
    bool Entered;
    bool InTable = false;
    ~TSlotGuard()
    {
      if (Entered)
        Self->LeaveSlot(InTable);
    }
  } SlotGuard{this, Grows};

  std::this_thread::sleep_until(Pacer.Reserve(TClock::now()));
  bool Triggered = Trigger(Target.Address);
  const auto Counted = [&] { // the kernel made our entry: counted as ours from now on
    if (Triggered && SlotGuard.Entered && !SlotGuard.InTable) {
      SlotGuard.InTable = true;
      InTable();
    }
  };
  Counted();
  const auto Start = TClock::now();
  // The kernel declares FAILED after Solicit requests Retrans apart; allow a margin for a late answer.
  const auto Deadline = Start + Settings.Retrans * Settings.Solicit + CheckInterval;
  for (;;) {
    const auto Now = TClock::now();
    if (Now >= Deadline)
      return Table.Complete(Key, std::nullopt);
    if (Table.Wait(Ticket, std::min(Deadline, Now + CheckInterval)) == TArpRequestTable::EWake::Done)
      return false; // completed elsewhere
    Entry = NeighbourOf(S, Target.IfIndex, Target.Address);
    if (HasAnswer(Entry))
      return Table.Complete(Key, Entry->Mac);
    // Our datagram turned the entry INCOMPLETE, so FAILED now is the outcome of our resolution.
    if (Triggered && Entry && Entry->State == NUD_FAILED)
      return Table.Complete(Key, std::nullopt);
    if (!Triggered) { // the kernel refused it (full table?): try again, paced
      std::this_thread::sleep_until(Pacer.Reserve(TClock::now()));
      Triggered = Trigger(Target.Address);
      Counted();
    }
  }
}

} // namespace vireloc::platform
