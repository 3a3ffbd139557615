/*
 * Polls the wake's handle for readability, leaving a given signal pending.
 */
#include "WakeWait.h"

#include <poll.h>

bool WakeReady(const vireloc::common::TCrossThreadWake& Wake, int TimeoutMs)
{
  pollfd Fd{static_cast<int>(Wake.Handle()), POLLIN, 0};
  return poll(&Fd, 1, TimeoutMs) == 1 && (Fd.revents & POLLIN) != 0;
}
