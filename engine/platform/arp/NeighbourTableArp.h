// ARP through the system's neighbour table, for a process that may not send
// ARP itself. A one-byte datagram to the target makes the system resolve the
// address; the outcome is read back from the table (TNeighbourTable), woken
// when the table tells of a change: an entry with a hardware address is an
// answer, a failed one is silent, and so is one still without an answer once
// the system's own retries are over (Solicit × Retrans, plus a margin).
// Resolutions are paced so that the system's requests, retries included, stay
// within the interface's budget. Each open resolution holds one table entry,
// and the table is shared with every other program: only as many are opened
// at once as keep the table within the room it gives, so that the system
// evicts nobody's entries. The fill is read again while resolutions wait, so
// a table that others fill or that the system empties is followed.
#pragma once

#include "platform/arp/ArpMechanism.h"
#include "platform/arp/ArpRequestTable.h"
#include "platform/arp/NeighbourTable.h"
#include "platform/arp/SendPacer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vireloc::platform {

// The mechanism's own times; tests shorten them.
struct TNeighbourTableTimes {
  // How often a resolution looks at the table without news, and the margin
  // after the system's own retries before a resolution is silent.
  std::chrono::milliseconds Check{500};
  // How long past its deadline a resolution waits for a table whose reads
  // never end (the table itself says when failing reads leave it unable to tell).
  std::chrono::milliseconds Unread{30000};
  // How often the table's fill is read while resolutions are opened.
  std::chrono::milliseconds State{100};
};

class TNeighbourTableArp final : public TArpMechanism {
public:
  // Requests a second per interface that the system may send for us, retries included.
  static constexpr int RequestsPerSecond = 1000;

  // Starts watching Source. Never throws for want of a watch: the askers then
  // look at the table every half second.
  explicit TNeighbourTableArp(std::unique_ptr<TNeighbourTable> Source, TNeighbourTableTimes Times = {});
  ~TNeighbourTableArp() override;
  TNeighbourTableArp(const TNeighbourTableArp&) = delete;
  TNeighbourTableArp& operator=(const TNeighbourTableArp&) = delete;

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  // A request started ahead has its datagram sent by the caller (paced, and
  // once the table has room: this may block), then is awaited with all the
  // others by one thread (started on first use), woken by the table's news:
  // no thread per resolution, whose start is slow under Wine.
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  std::size_t AheadLimit() const override;
  // Every MAC the table tells of for an address, its changes included.
  void SetAnswerSink(TArpAnswerSink Sink) override;

private:
  using TClock = std::chrono::steady_clock;

  void Seen(const TArpKey& Key, const TNeighbourEntry& Entry);
  TSendPacer& PacerFor(int IfIndex, const TNeighbourTiming& Timing);
  struct TResolution;
  // The start of Key's resolution, up to its datagram; none when the table
  // already answered (the request is then completed).
  std::shared_ptr<TResolution> Begin(const TArpTarget& Target, const TArpKey& Key);
  // One look at R's entry: true when R's request is completed (by this look
  // or elsewhere) or abandoned.
  bool Look(TResolution& R);
  // Waits for its outcome and completes the request.
  void Await(TResolution& R, TArpRequestTable::TTicket& Ticket);
  void Resolve(const TArpTarget& Target, TArpRequestTable::TTicket& Ticket);
  // The thread that awaits the requests started ahead.
  void AwaitAhead();
  void WakeAhead();
  void EnterSlot(int IfIndex);
  void InTable(); // an open resolution now holds a table entry
  void LeaveSlot(bool WasInTable);
  // Under SlotsLock: how many resolutions may be open now, from the table's
  // fill read at most every StateInterval.
  int OpenLimit(std::unique_lock<std::mutex>& Guard, int IfIndex);

  const TNeighbourTableTimes Times;
  TArpRequestTable Table;
  std::mutex PacersLock;
  std::map<int, std::unique_ptr<TSendPacer>> Pacers;
  std::mutex SlotsLock;
  std::condition_variable SlotFree;
  int SlotsUsed = 0; // resolutions open
  int SlotsInTable = 0; // of them, those whose entry the system has made (triggered)
  int SlotLimit = 0; // from the last read of the table's fill
  TClock::time_point StateRead{}; // when it was read; the epoch: never
  bool Reading = false; // one thread reads it, outside SlotsLock

  // Enough to keep a /24 open at once on an idle table.
  static constexpr std::size_t AheadOpen = 256;
  std::mutex AheadLock;
  std::condition_variable AheadWake;
  std::vector<std::shared_ptr<TResolution>> Ahead; // under AheadLock
  bool AheadNews = false; // the table told of a change since the last look
  bool AheadStopping = false;
  std::thread AheadThread; // stopped first by the destructor

  std::mutex SinkLock;
  TArpAnswerSink Sink; // under SinkLock

  std::unique_ptr<TNeighbourTable> Source; // last: destroyed first, its watch ended before the rest goes
};

} // namespace vireloc::platform
