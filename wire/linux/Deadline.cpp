/*
 * Splits a remaining wait into seconds and nanoseconds: 1.5 s becomes 1 and 500000000.
 */
#include "linux/Deadline.h"

#include <algorithm>

namespace vireloc::platform {

timespec ToTimespec(std::chrono::nanoseconds Left)
{
  // ppoll refuses a negative timeout with EINVAL.
  Left = std::max(Left, std::chrono::nanoseconds{0});
  const auto S = std::chrono::duration_cast<std::chrono::seconds>(Left);
  return {static_cast<time_t>(S.count()), static_cast<long>((Left - S).count())};
}

} // namespace vireloc::platform
