// Paces the requests sent on one interface, whichever threads ask. Every send
// books a slot; booked slots are at least Interval apart, and a send goes at
// its slot or at most Interval / 2 after it, so no window of Interval * N +
// Interval / 2 holds more than N + 1 sends (with Interval = 1001 us: at most
// 1000 in any second). Thread-safe.
#pragma once

#include <chrono>
#include <mutex>

namespace vireloc::platform {

class TSendPacer {
public:
  using TClock = std::chrono::steady_clock;

  explicit TSendPacer(TClock::duration MinInterval) : Interval(MinInterval) {}

  // The earliest time at or after Now when the next send may go.
  TClock::time_point NextSlot(TClock::time_point Now) const;

  // Books the next slot at or after Now for the caller, who sends at the time
  // returned (never earlier). Used by callers that sleep until their slot.
  TClock::time_point Reserve(TClock::time_point Now);

  // Records a send made at At (At >= NextSlot(At)); for a single sending
  // thread that checks NextSlot itself. A send that went a little late (its
  // loop woke late) keeps the schedule: it is booked at most Interval / 2
  // before At, so wake-up delays do not add up into a slower rate.
  void Sent(TClock::time_point At);

private:
  const TClock::duration Interval;
  mutable std::mutex Lock;
  bool Any = false;
  TClock::time_point Last{};
};

} // namespace vireloc::platform
