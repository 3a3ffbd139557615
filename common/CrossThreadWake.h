// Wakes a thread that waits in the system's poll call, from any other thread.
// The waiting thread polls Handle() for readability beside its other handles
// and calls Clear() once woken; a Signal given before the wait is not lost,
// and several Signals before one Clear wake it once. Platform-neutral: the
// handle's kind and the calls are in the platform's file.
#pragma once

#include <cstdint>

namespace vireloc::common {

class TCrossThreadWake {
public:
  // What the platform's poll call waits on (on Linux an eventfd descriptor).
  using THandle = std::intptr_t;

  // Never throws: when the system refuses a handle, Valid() is false,
  // Signal and Clear do nothing, and the waiter must not poll Handle().
  TCrossThreadWake() noexcept;
  ~TCrossThreadWake();
  TCrossThreadWake(const TCrossThreadWake&) = delete;
  TCrossThreadWake& operator=(const TCrossThreadWake&) = delete;

  bool Valid() const noexcept { return Native >= 0; }
  THandle Handle() const noexcept { return Native; }

  // Makes Handle() readable until the next Clear. Never blocks.
  void Signal() noexcept;
  // Consumes every Signal given so far. Never blocks.
  void Clear() noexcept;

private:
  THandle Native = -1;
};

} // namespace vireloc::common
