// What a platform's neighbour table (the system's own ARP cache) gives the
// neighbour-table mechanism: its entries, a way to make the system resolve an
// address, the interface's retry settings and how full the table may grow.
// The Linux kernel's table (rtnetlink) and Windows' (GetIpNetTable2) implement
// it; tests fake it.
#pragma once

#include "AddressText.h"
#include "platform/arp/ArpRequestTable.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vireloc::platform {

// One entry, in the terms that decide an ARP request's outcome.
struct TNeighbourEntry {
  enum EState {
    Pending, // being resolved, or a state that says nothing yet (no hardware address)
    Answered, // a state that carries a hardware address, with a non-zero MAC
    Failed, // the system gave up on it (Linux FAILED, Windows Unreachable)
  } State = Pending;
  TMacBytes Mac{}; // Answered only
  // When the table was read: a Failed read before our datagram is an earlier
  // resolution's outcome, not ours.
  std::chrono::steady_clock::time_point ReadAt{};
};

// The system's retries before it declares an address failed.
struct TNeighbourTiming {
  int Solicit = 3; // requests sent
  std::chrono::milliseconds Retrans{1000}; // between two of them
};

// How many entries the table holds and may hold before the system starts
// evicting the entries of other programs.
struct TNeighbourRoom {
  std::int64_t Entries = 0;
  std::int64_t Room = 0;
  // Whether Entries counts the entries of our resolutions still open (Linux
  // counts every entry; Windows' count leaves out those without an answer).
  bool OpenCounted = false;
};

class TNeighbourTable {
public:
  // Told of an entry that appeared or changed. Called on the table's own thread; quick.
  using TSeen = std::function<void(const TArpKey& Key, const TNeighbourEntry& Entry)>;

  virtual ~TNeighbourTable() = default;
  // Starts telling Seen of changes (notifications, or reads of the whole
  // table while entries are looked up). Called once, before the first lookup.
  // Without it, or when the table cannot tell, the mechanism looks every
  // half second anyway.
  virtual void Watch(TSeen Seen) = 0;
  // Key's entry; none when the table has none. May throw when the table cannot be read.
  virtual std::optional<TNeighbourEntry> Lookup(const TArpKey& Key) = 0;
  // Makes the system resolve Target's address (a datagram). False when the
  // system refused it. Never throws.
  virtual bool Trigger(const TArpTarget& Target) = 0;
  virtual TNeighbourTiming Timing(int IfIndex) = 0;
  // Whether what lookups give now is at least as recent as Since: a read of
  // the whole table started at or after Since has ended, or the table can
  // tell no more (its reads have kept failing). A read that is only slow is
  // waited for. A table read on each lookup always has one.
  virtual bool ReadSince(std::chrono::steady_clock::time_point /*Since*/) { return true; }
  // Tells Ended after each read of the whole table, so that those waiting
  // for one look at once. Called once, before Watch; a table read on each
  // lookup never calls it.
  virtual void WatchReads(std::function<void()> /*Ended*/) {}
  // Never throws: a table whose fill cannot be read answers its defaults.
  virtual TNeighbourRoom Room(int IfIndex) = 0;
};

} // namespace vireloc::platform
