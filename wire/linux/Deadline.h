// Deadlines of the poll loops (the engine's receiver, the helper's server).
#pragma once

#include <chrono>
#include <ctime>

namespace vireloc::platform {

// A wait of Left as ppoll's timeout; a deadline already passed waits nothing.
timespec ToTimespec(std::chrono::nanoseconds Left);

} // namespace vireloc::platform
