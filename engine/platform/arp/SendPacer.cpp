/*
 * Each booking moves one shared time, Last, on by at least Interval under Lock; the first is taken
 * as it comes.
 */
#include "platform/arp/SendPacer.h"

#include <algorithm>

namespace vireloc::platform {

TSendPacer::TClock::time_point TSendPacer::NextSlot(TClock::time_point Now) const
{
  std::lock_guard Guard(Lock);
  return Any ? std::max(Now, Last + Interval) : Now;
}

TSendPacer::TClock::time_point TSendPacer::Reserve(TClock::time_point Now)
{
  std::lock_guard Guard(Lock);
  const auto Slot = Any ? std::max(Now, Last + Interval) : Now;
  Last = Slot;
  Any = true;
  return Slot;
}

void TSendPacer::Sent(TClock::time_point At)
{
  std::lock_guard Guard(Lock);
  // With Interval 1000 us and Last 0, a send at 1300 is booked at 1000, one at 1800 at 1300.
  Last = Any ? std::max(Last + Interval, At - Interval / 2) : At;
  Any = true;
}

} // namespace vireloc::platform
