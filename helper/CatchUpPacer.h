// Spreads the sends of one interface Interval apart on average, and lets a
// loop that woke late catch up by up to Burst sends at once, so that wake-up
// delays do not slow the rate (a generic cell rate algorithm: each send moves
// a theoretical time on by Interval; a send may go once that time is at most
// (Burst - 1) * Interval ahead).
//
// The helper's own, not the engine's TSendPacer: the helper links no engine,
// and its bound is a guarantee of the privileged side, whatever any client
// asks, so it is kept with the hard window (TSendWindow) that caps every
// second as the wire counts it; the engine's pacer only spreads its own
// requests, and the helper paces them again.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vireloc::helper {

class TCatchUpPacer {
public:
  using TClock = std::chrono::steady_clock;

  TCatchUpPacer(TClock::duration Spacing, std::size_t Burst)
      : Interval(Spacing), Tolerance(Spacing * static_cast<long>(Burst > 0 ? Burst - 1 : 0))
  {}

  // The earliest start of the next send.
  TClock::time_point NextStart() const { return Theoretical - Tolerance; }

  // Records a send that started at At (never before NextStart()).
  void Sent(TClock::time_point At) { Theoretical = std::max(Theoretical, At) + Interval; }

private:
  const TClock::duration Interval, Tolerance;
  TClock::time_point Theoretical{};
};

} // namespace vireloc::helper
