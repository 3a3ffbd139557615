// The system calls behind Windows' neighbour table, for TIpNetApi.
#pragma once

#include "platform/windows/IpNetTable.h"

#include <chrono>
#include <optional>
#include <vector>

namespace vireloc::platform {

// GetIpNetTable2(AF_INET)'s IPv4 rows; none when it failed.
std::optional<std::vector<TIpNetRow>> SystemReadTable();
// GetIpInterfaceEntry's retransmit time, looked up at run time (Wine's
// iphlpapi lacks it); none when the system does not give it.
std::optional<std::chrono::milliseconds> SystemRetransmitTime(int IfIndex);

} // namespace vireloc::platform
