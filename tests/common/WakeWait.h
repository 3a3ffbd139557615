// How a waiter sees a TCrossThreadWake, in the platform's own wait call: the
// test of the wake's contract is shared, the wait is the platform's.
#pragma once

#include "CrossThreadWake.h"

// Whether the wake's handle becomes ready (readable, signalled) within TimeoutMs.
bool WakeReady(const vireloc::common::TCrossThreadWake& Wake, int TimeoutMs);
