// One scan of a subnet through the engine, as the window runs it (ExploreNet
// on the process's ScanThreadManager, the installed ARP and name services), for
// a caller without an event loop: it blocks until the last scan thread has
// ended and been freed, and reports its progress in between.
#pragma once

#include "ScanReport.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vireloc::cli {

struct TScanProgress {
  std::uint64_t Asked = 0; // addresses reported so far
  std::uint64_t Total = 0; // addresses in the range
  std::uint64_t Found = 0; // of them, those that gave a MAC
  double Seconds = 0; // since the scan started
};

struct TScanRun {
  std::vector<TScanResult> Results; // in the order reported; OtherMacs filled
  std::uint64_t Reported = 0; // every report, kept or not
  double Seconds = 0; // from the start to the last thread's end
};

// The number of addresses a scan of (Address, Mask) walks (the split's range).
std::uint64_t RangeSize(TIPv4 Address, TIPv4 Mask);

// Scans (Address, Mask) with Threads shares (1..MaxThreadCount). Keeps every
// address that gave a MAC, and with KeepSilent the others too. Calls
// OnProgress on the calling thread every Interval while the scan runs (never
// after it returns). Creates ScanThreadManager if the process has none, and
// binds it for the scan only. A thread that cannot be created stops the split:
// the threads already started are waited for, then the error is rethrown.
TScanRun RunScan(TIPv4 Address, TIPv4 Mask, std::int32_t Threads, bool KeepSilent,
                 const std::function<void(const TScanProgress&)>& OnProgress = {},
                 std::chrono::milliseconds Interval = std::chrono::milliseconds(200));

} // namespace vireloc::cli
