// Asks the addresses of announced ranges ahead of the scan threads that walk
// them. Each range has a window of requests open just ahead of its thread's
// position; the windows together hold at most Limit requests, shared evenly
// between the ranges, and a range gets one new request per turn, so no range
// starves another. Nothing outside an announced range is ever started, and
// memory stays bounded by Limit whatever the ranges' sizes. A pool of
// workers starts the requests: one is enough for a mechanism whose start
// returns at once; a blocking one (SendARP) has one call in flight per
// worker. Thread-safe.
#pragma once

#include "platform/arp/ArpMechanism.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vireloc::platform {

class TArpReadAhead {
public:
  using TClassify = std::function<TArpRoute(TIPv4)>;
  using TStart = std::function<std::unique_ptr<TArpHold>(const TArpTarget&)>;
  using TAnswered = std::function<void(TIPv4)>;

  // Classify: how to reach an address; Start: opens one request ahead (it may
  // block until the request's end); Answered: told once for each address
  // that answered a request started ahead, soon after its answer came
  // (within a few milliseconds), for lookups that may start early.
  // Limit: requests open ahead at once, all ranges together (at least 1).
  // Workers: requests being started at once; with none (or none that could
  // be created) nothing is asked ahead. Never throws for want of threads.
  TArpReadAhead(TClassify Classify, TStart Start, std::size_t Limit, TAnswered Answered = {}, std::size_t Workers = 1);
  ~TArpReadAhead();
  TArpReadAhead(const TArpReadAhead&) = delete;
  TArpReadAhead& operator=(const TArpReadAhead&) = delete;

  // A range belongs to the thread that announces it: only that thread's
  // claims move its window (a single-address probe elsewhere leaves it alone).
  void BeginRange(TIPv4 First, std::uint32_t Count);
  void EndRange(TIPv4 First, std::uint32_t Count);

  // What the read-ahead knows of Address, handed to the range's own thread:
  // the route it found and the request it opened (kept open until the claim
  // is destroyed); a request still being started is waited for. Empty when
  // Address was not asked ahead. Claiming an address moves its range's
  // window on: nothing before it is asked any more.
  struct TClaim {
    std::optional<TArpRoute> Route;
    std::unique_ptr<TArpHold> Hold;
  };
  TClaim Claim(TIPv4 Address);

private:
  struct TSlot {
    std::uint32_t Offset = 0;
    bool Asking = false; // on-link: its request is being started, so its thread waits for it
    bool Started = false; // Route and Hold are set
    TArpRoute Route;
    std::unique_ptr<TArpHold> Hold;
    bool Told = false; // Answered was called for it
  };
  struct TRange {
    TIPv4 First = 0;
    std::uint32_t Count = 0;
    std::uint32_t Next = 0; // offset of the next address to start
    std::uint32_t Position = 0; // offset of the next address its thread will claim
    std::size_t Starting = 0; // workers starting one of its slots
    std::deque<TSlot> Slots; // ascending offsets, all >= Position, the last ones perhaps still starting
    bool Ended = false;
    std::thread::id Owner; // the scan thread walking it
  };
  using TRangeIt = std::list<TRange>::iterator;

  void Work();
  // The slot at Offset of R, or null when its thread took or dropped it.
  static TSlot* FindSlotLocked(TRange& R, std::uint32_t Offset);
  std::size_t ShareLocked() const;
  bool HasRoomLocked(const TRange& R) const;
  std::optional<TRangeIt> PickLocked();
  void TellAnswered(std::unique_lock<std::mutex>& Guard);
  bool AwaitingAnswersLocked() const;

  const TClassify Classify;
  const TStart Start;
  const TAnswered Answered;
  const std::size_t Limit;

  std::mutex Lock;
  std::condition_variable Wake; // room for a start, or stop
  std::condition_variable SlotStarted; // a slot's start has ended
  std::list<TRange> Ranges; // stable iterators: a range is started outside the lock
  std::size_t Open = 0; // slots of all ranges
  std::size_t Turn = 0; // round-robin position among the ranges
  bool Stopping = false;
  std::vector<std::thread> Workers; // last: started once everything above exists
};

} // namespace vireloc::platform
