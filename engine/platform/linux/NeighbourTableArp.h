// ARP through the kernel's neighbour table, for a process without CAP_NET_RAW.
// A one-byte UDP datagram to the target's discard port makes the kernel
// resolve the address; the outcome is read back from the table, woken by
// rtnetlink neighbour notifications: an entry with a hardware address
// (REACHABLE, STALE, DELAY, PROBE, PERMANENT) is an answer, FAILED is silent.
// The kernel's own retries set the time to silence (mcast_solicit ×
// retrans_time, 3 s by default). Resolutions are paced so that the kernel's
// requests, retries included, stay within the interface's budget, and the
// resolutions open at once stay well below gc_thresh3, the table's hard size.
#pragma once

#include "CrossThreadWake.h"
#include "platform/ArpMechanism.h"
#include "platform/linux/ArpRequestTable.h"
#include "platform/linux/Rtnetlink.h"
#include "platform/linux/SendPacer.h"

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
  void Work();
  void EnterSlot();
  void LeaveSlot();

  TArpRequestTable Table;
  std::mutex PacersLock;
  std::map<int, std::unique_ptr<TSendPacer>> Pacers;
  std::mutex SlotsLock;
  std::condition_variable SlotFree;
  int SlotsUsed = 0;
  const int SlotLimit;

  static constexpr std::size_t AheadWorkers = 64;
  std::mutex AheadLock;
  std::condition_variable AheadReady;
  std::deque<TArpTarget> AheadQueue;
  std::vector<std::thread> Workers;

  std::mutex SinkLock;
  TArpAnswerSink Sink; // under SinkLock

  common::TCrossThreadWake Wake; // stops the listener
  std::unique_ptr<TRtnetlinkSocket> Notifications; // subscribed before the first Ask can trigger anything
  std::atomic<bool> Stopping{false};
  std::thread Listener; // last: starts once everything above exists
};

} // namespace vireloc::platform
