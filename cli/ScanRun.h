// One scan of a subnet through the engine's scan driver, as the window runs
// it, for a caller without an event loop: it blocks until the scan has gone
// idle and its last thread has been freed, and reports its progress in
// between.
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

// Scans (Address, Mask) with Threads shares (1..MaxThreadCount). Keeps every
// address that gave a MAC, and with KeepSilent the others too. Calls
// OnProgress on the calling thread every Interval while the scan runs (never
// after it returns). Binds the process's ScanThreadManager (TScanDriver) for
// the scan only. A thread that cannot be created stops the split:
// the threads already started are waited for, then the error is rethrown.
TScanRun RunScan(TIPv4 Address, TIPv4 Mask, std::int32_t Threads, bool KeepSilent,
                 const std::function<void(const TScanProgress&)>& OnProgress = {},
                 std::chrono::milliseconds Interval = std::chrono::milliseconds(200));

} // namespace vireloc::cli
