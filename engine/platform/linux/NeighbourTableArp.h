// ARP through the kernel's neighbour table, for a process without CAP_NET_RAW.
// A one-byte UDP datagram to the target's discard port makes the kernel
// resolve the address; the outcome is read back from the table, woken by
// rtnetlink neighbour notifications: an entry with a hardware address
// (REACHABLE, STALE, DELAY, PROBE, PERMANENT) is an answer, FAILED is silent.
// The kernel's own retries set the time to silence (mcast_solicit ×
// retrans_time, 3 s by default). Resolutions are paced so that the kernel's
// requests, retries included, stay within the interface's budget. Each open
// resolution holds one table entry, and the table is shared with every other
// program: as many are opened at once as keep the whole table (every
// namespace's entries, ours included) a margin below gc_thresh2, above which
// the kernel starts evicting entries of others. The count is read again while
// resolutions wait, so a table that others fill or that the kernel empties is
// followed.
#pragma once

#include "CrossThreadWake.h"
#include "platform/WorkerPool.h"
#include "platform/arp/ArpMechanism.h"
#include "platform/arp/ArpRequestTable.h"
#include "Rtnetlink.h"
#include "platform/arp/SendPacer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <vector>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace vireloc::platform {

class TNeighbourTableArp final : public TArpMechanism {
public:
  // Requests a second per interface that the kernel may send for us, retries included.
  static constexpr int RequestsPerSecond = 1000;

  // Starts the notification listener. Never throws: without notifications the
  // askers look at the table every CheckInterval instead.
  TNeighbourTableArp();
  ~TNeighbourTableArp() override;
  TNeighbourTableArp(const TNeighbourTableArp&) = delete;
  TNeighbourTableArp& operator=(const TNeighbourTableArp&) = delete;

  bool Ask(const TArpTarget& Target, TMacBytes& Mac) override;
  // Requests started ahead are resolved by a small pool of workers (started on
  // first use), each blocking on one resolution like an asker would.
  std::unique_ptr<TArpHold> StartAhead(const TArpTarget& Target) override;
  std::size_t AheadLimit() const override;
  // Every MAC the table's notifications give an address, its changes included.
  void SetAnswerSink(TArpAnswerSink Sink) override;

private:
  using TClock = std::chrono::steady_clock;
  struct TLinkSettings {
    int Solicit = 3; // requests the kernel sends before FAILED
    std::chrono::milliseconds Retrans{1000}; // between two of them
  };

  void Listen(TRtnetlinkSocket& Notifications);
  TLinkSettings SettingsOf(int IfIndex) const;
  TSendPacer& PacerFor(int IfIndex, const TLinkSettings& Settings);
  bool Resolve(const TArpTarget& Target, TArpRequestTable::TTicket& Ticket);
  // A request started ahead, on a worker of the pool.
  void ResolveAhead(const TArpTarget& Target, bool Cancelled);
  void EnterSlot();
  void InTable(); // the open resolution of this thread now holds a table entry
  void LeaveSlot(bool WasInTable);
  // Under SlotsLock: how many resolutions may be open now, from the table's
  // state read at most every StateInterval.
  int OpenLimit(std::unique_lock<std::mutex>& Guard);

  TArpRequestTable Table;
  std::mutex PacersLock;
  std::map<int, std::unique_ptr<TSendPacer>> Pacers;
  std::mutex SlotsLock;
  std::condition_variable SlotFree;
  int SlotsUsed = 0; // resolutions open
  int SlotsInTable = 0; // of them, those whose entry the kernel has made (triggered)
  int SlotLimit = 0; // from the last read of the table's state
  TClock::time_point StateRead{}; // when it was read; the epoch: never
  bool Reading = false; // one thread reads it, outside SlotsLock

  // Enough to keep a /24 open at once on an idle table.
  static constexpr std::size_t AheadWorkers = 256;
  TWorkerPool Ahead{AheadWorkers}; // stopped first by the destructor

  std::mutex SinkLock;
  TArpAnswerSink Sink; // under SinkLock

  common::TCrossThreadWake Wake; // stops the listener
  std::unique_ptr<TRtnetlinkSocket> Notifications; // subscribed before the first Ask can trigger anything
  std::atomic<bool> Stopping{false};
  std::thread Listener; // last: starts once everything above exists
};

} // namespace vireloc::platform
