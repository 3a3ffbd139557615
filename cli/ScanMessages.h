// The French lines vireloc-scan writes on standard error besides its errors:
// the ARP mechanism that served (the window's tooltip of "Scan sous-réseau"
// in a terminal's words), the progress line and the forecast of a long scan.
// Pure.
#pragma once

#include "ScanRun.h"
#include "platform/ArpServing.h"

#include <cstdint>
#include <string>

namespace vireloc::cli {

// The pace of ARP requests: at most this many a second on one interface (the
// helper's and the packet socket's pacing).
inline constexpr std::uint64_t RequestsPerSecond = 1000;
// Requests a silent address costs (its first and its assured retry), as most
// addresses of a large scan are.
inline constexpr std::uint64_t RequestsPerSilentAddress = 2;

// A scan larger than this is announced with its duration before it starts.
inline constexpr std::uint64_t AnnouncedScanSize = 65536;

// The mechanism line(s), ending with '\n'; HelperPath is the helper's
// installed place, named in the neighbour table's advice.
std::string ServingText(platform::EArpServing Serving, const std::string& HelperPath);

// "1234/4094 adresses, 56 hôtes, 3,2 s" (no line break).
std::string ProgressText(const TScanProgress& Progress);

// A duration in whole units as a person says it: "45 s", "4 min 5 s", "4 h 40 min", "2 j 3 h".
std::string DurationText(std::uint64_t Seconds);

// The announcement of a scan of Addresses at the pacing rate, ending with '\n'.
std::string ForecastText(std::uint64_t Addresses);

} // namespace vireloc::cli
