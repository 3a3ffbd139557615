// A neighbour table for tests of the neighbour-table mechanism: entries the
// test sets, triggers recorded, the system's answer to each trigger given by
// a rule (an entry with a MAC, a failed one, or nothing yet), and reads that
// fail on demand. Tells the mechanism of every change, as the kernel's
// notifications do. In the testing library, which the product never links.
#pragma once

#include "platform/arp/NeighbourTable.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace vireloc::platform {

class TFakeNeighbourTable final : public TNeighbourTable {
public:
  // What the system makes of a trigger for an address.
  enum EOutcome { Answers, Fails, NothingYet };

  struct TState {
    std::mutex Lock;
    std::map<TArpKey, TNeighbourEntry> Entries;
    std::map<TIPv4, std::pair<EOutcome, TMacBytes>> Rules; // addresses without one: NothingYet
    std::vector<TIPv4> Triggered;
    bool RefuseTriggers = false;
    bool FailReads = false;
    // Whether a whole-table read since the time asked has ended (false: a
    // slow read); the calls are counted, and each one is told.
    bool ReadsCurrent = true;
    int ReadSinceCalls = 0;
    std::condition_variable ReadSinceAsked;
    TNeighbourTiming Timing{1, std::chrono::milliseconds(1)};
    TNeighbourRoom Room{0, 1024, true};
    TSeen Seen;
  };

  explicit TFakeNeighbourTable(std::shared_ptr<TState> S) : State(std::move(S)) {}

  // Sets Key's entry as the system would, and tells the watcher.
  static void Set(TState& S, const TArpKey& Key, const TNeighbourEntry& Entry);

  void Watch(TSeen Seen) override;
  std::optional<TNeighbourEntry> Lookup(const TArpKey& Key) override;
  bool Trigger(const TArpTarget& Target) override;
  TNeighbourTiming Timing(int IfIndex) override;
  TNeighbourRoom Room(int IfIndex) override;
  bool ReadSince(std::chrono::steady_clock::time_point Since) override;

private:
  std::shared_ptr<TState> State;
};

} // namespace vireloc::platform
