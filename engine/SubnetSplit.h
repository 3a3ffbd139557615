// Splits the host range of a subnet into contiguous shares, one per thread,
// and starts one scan thread per share.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <functional>

namespace vireloc {

// Calls Share(first address, count) for every share, in ascending order.
// The range is (NOT Mask) - 2 addresses from (Address AND Mask) + 1; a mask
// whose host part holds fewer than two addresses gives an empty range. A
// ThreadCount below 2 gives one share.
void ForEachShare(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount,
                  const std::function<void(TIPv4 First, std::uint32_t Count)>& Share);

// Starts the scan of a subnet: one thread of ScanThreadManager per share, in
// order; returns once the last share's thread has been started. A thread that
// cannot be created stops the split: the error propagates and the later shares
// are not started.
void ExploreNet(TIPv4 Address, TIPv4 Mask, std::int32_t ThreadCount);

} // namespace vireloc
