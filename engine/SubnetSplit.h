// Splits the host range of a subnet into contiguous shares, one per thread,
// and starts one scan thread per share.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <functional>

namespace vireloc {

// Calls Share(first address, count) for every share, in ascending order.
// The range is every host address of the subnet, (NOT Mask) - 1 addresses
// from (Address AND Mask) + 1 (.1 to .254 on a /24); a mask whose host part
// holds fewer than two addresses gives an empty range. A ThreadCount below 2
// gives one share.
void ForEachShare(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount,
                  const std::function<void(TIPv4 First, std::uint32_t Count)>& Share);

// The largest thread count a scan accepts. Every share costs a start and an
// end notice and two lines of the window's thread log, so a count far beyond
// any subnet's host count only spends time and memory on shares that probe
// nothing; above this bound the scan is refused before anything starts.
inline constexpr std::int32_t MaxThreadCount = 100000;

// Starts the scan of a subnet: one thread of ScanThreadManager per share, in
// order; returns once the last share's thread has been started. A thread that
// cannot be created stops the split: the error propagates and the later shares
// are not started. A ThreadCount above MaxThreadCount starts nothing and
// throws std::length_error.
void ExploreNet(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount);

} // namespace vireloc
