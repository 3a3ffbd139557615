// Windows' neighbour table, for the neighbour-table mechanism. Windows tells
// no neighbour changes, and a whole-table read (GetIpNetTable2) is slow
// (0.3 to 1 s under Wine for 257 entries), so one thread reads the table
// while entries are being looked up, reads spaced by at least Spacing (and by
// half the last read's length), and lookups answer from the last read; the
// end of each read is told, so that resolutions waiting for a read after
// their time to silence look at once. A slow read is waited for however long
// it takes (an answer it shows is never taken for silence); only reads that
// keep failing let the table say it can tell no more. An entry
// with a hardware address (Reachable, Stale, Delay, Probe, Permanent) and a
// non-zero 6-byte MAC is an answer; Unreachable is failed; anything else, an
// all-zero MAC included (Wine lists every entry as Reachable and a failed one
// with a zero MAC), says nothing, and the time to silence decides. The time to
// silence: the interface's retransmit time (GetIpInterfaceEntry, where the
// system has it) × 3 solicitations (the count Windows sends, which it does not
// report). Room: the neighbour cache's 256 entries per interface, counting the
// entries that hold a hardware address (those without one are the first the
// system replaces).
#pragma once

#include "platform/arp/NeighbourTable.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vireloc::platform {

// One row of GetIpNetTable2(AF_INET), as the table reads it.
struct TIpNetRow {
  int IfIndex = 0;
  TIPv4 Address = 0;
  int State = 0; // NL_NEIGHBOR_STATE
  std::array<std::uint8_t, 32> Mac{}; // PhysicalAddress
  unsigned MacLength = 0;
};

// The system calls the table uses: the system's in the product, fakes in tests.
struct TIpNetApi {
  // GetIpNetTable2(AF_INET); none when it failed.
  std::function<std::optional<std::vector<TIpNetRow>>()> ReadTable;
  // A one-byte datagram to Address's discard port, not blocking; false when refused.
  std::function<bool(TIPv4 Address)> SendDatagram;
  // The interface's retransmit time; none when the system does not give it.
  std::function<std::optional<std::chrono::milliseconds>(int IfIndex)> RetransmitTime;
};

// The answer a row gives (ReadAt left to the caller).
TNeighbourEntry EntryOfRow(const TIpNetRow& Row);

class TIpNetTable final : public TNeighbourTable {
public:
  using TClock = std::chrono::steady_clock;
  // Windows' default neighbour cache limit, per interface.
  static constexpr std::int64_t CacheLimit = 256;
  static constexpr int Solicitations = 3;

  explicit TIpNetTable(TIpNetApi Api, std::chrono::milliseconds Spacing = std::chrono::milliseconds(200));
  ~TIpNetTable() override;
  TIpNetTable(const TIpNetTable&) = delete;
  TIpNetTable& operator=(const TIpNetTable&) = delete;

  // Starts the reading thread; it reads only while lookups come.
  void Watch(TSeen Seen) override;
  // From the last read (the first lookups wait for the first read, a few
  // seconds at most); none for an entry it did not hold. A table that fails
  // to read keeps the last read's entries.
  std::optional<TNeighbourEntry> Lookup(const TArpKey& Key) override;
  bool Trigger(const TArpTarget& Target) override;
  TNeighbourTiming Timing(int IfIndex) override;
  TNeighbourRoom Room(int IfIndex) override;
  // A read started at or after Since has ended; or the reads have failed for
  // UnreadableAfter, none since Since having worked: the table cannot tell.
  bool ReadSince(TClock::time_point Since) override;
  void WatchReads(std::function<void()> Ended) override;
  static constexpr auto UnreadableAfter = std::chrono::seconds(5);

private:
  void Read(const TSeen& Seen);
  void Demand(); // under Lock: a lookup wants fresh reads

  const TIpNetApi Api;
  const std::chrono::milliseconds Spacing;
  std::mutex Lock;
  std::condition_variable Wake;
  std::condition_variable FirstReadDone;
  bool Tried = false; // a read has ended, whether it worked or not
  std::map<TArpKey, TNeighbourEntry> Entries; // the last read
  std::optional<TClock::time_point> LastRead; // when the last read that worked started
  std::optional<TClock::time_point> FailingSince; // when the reads that fail since the last that worked began
  std::function<void()> ReadEnded; // set before the reader starts
  TClock::time_point LastDemand{};
  bool Stopping = false;
  std::thread Reader;
};

} // namespace vireloc::platform
