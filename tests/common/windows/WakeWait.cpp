#include "WakeWait.h"

#include <windows.h>

// As the waiter's WaitForMultipleObjects would see it.
bool WakeReady(const vireloc::common::TCrossThreadWake& Wake, int TimeoutMs)
{
  return WaitForSingleObject(reinterpret_cast<HANDLE>(Wake.Handle()), static_cast<DWORD>(TimeoutMs)) == WAIT_OBJECT_0;
}
