// The Windows wake: a manual-reset event, which WaitForMultipleObjects (or
// MsgWaitForMultipleObjects) waits on. Handle() is the event's HANDLE as an
// integer; a real handle is never negative, so -1 still means none.
#include "CrossThreadWake.h"

#include <windows.h>

namespace vireloc::common {
namespace {

HANDLE AsHandle(TCrossThreadWake::THandle Native) noexcept { return reinterpret_cast<HANDLE>(Native); }

} // namespace

// Manual reset: set, it stays signalled through any number of waits until
// Clear; not inherited by child processes.
TCrossThreadWake::TCrossThreadWake() noexcept
{
  const HANDLE Event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Native = Event != nullptr ? reinterpret_cast<THandle>(Event) : -1;
}

TCrossThreadWake::~TCrossThreadWake()
{
  if (Valid())
    ::CloseHandle(AsHandle(Native));
}

void TCrossThreadWake::Signal() noexcept
{
  if (Valid())
    ::SetEvent(AsHandle(Native));
}

void TCrossThreadWake::Clear() noexcept
{
  if (Valid())
    ::ResetEvent(AsHandle(Native));
}

} // namespace vireloc::common
