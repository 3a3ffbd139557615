// The clock and the wait of the ARP request engine's receiver loop: what
// time it is, and a wait for a wake, a transport's descriptors or a deadline.
// The platform's file waits in the system's poll call; tests put a clock of
// their own here, so that the engine's schedule runs in simulated time.
#pragma once

#include "CrossThreadWake.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace vireloc::platform {

class TArpWait {
public:
  using TClock = std::chrono::steady_clock;

  // What one descriptor of a wait showed.
  enum EReady : unsigned { Quiet = 0, Readable = 1, Failed = 2 };

  virtual ~TArpWait() = default;
  virtual TClock::time_point Now() const = 0;
  // Waits until Wake is signalled, one of Fds can be read or reports an
  // error, or Until passes (none: no limit). Ready gets one entry per
  // descriptor, in Fds' order. True when Wake was signalled (the caller
  // clears it). May return early for nothing: the caller looks again.
  virtual bool Wait(const common::TCrossThreadWake& Wake, const std::vector<int>& Fds,
                    std::optional<TClock::time_point> Until, std::vector<unsigned>& Ready) = 0;
};

// The platform's own: the steady clock and the system's poll call.
std::unique_ptr<TArpWait> MakeSystemArpWait();

} // namespace vireloc::platform
