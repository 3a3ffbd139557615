// Paces the requests sent on one interface: consecutive sends are at least
// Interval apart, so no window of Interval * N holds more than N sends,
// whichever threads ask. Thread-safe.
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
  // thread that checks NextSlot itself.
  void Sent(TClock::time_point At);

private:
  const TClock::duration Interval;
  mutable std::mutex Lock;
  bool Any = false;
  TClock::time_point Last{};
};

} // namespace vireloc::platform
