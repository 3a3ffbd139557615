// vireloc-scan, the terminal command: the window's scan (same engine, same ARP
// helper, same choice of mechanism) for scripts and people who work in a
// terminal. The whole program is RunScanCommand, over a console the caller
// gives, so that tests run it on the fake network; main() only wires the real
// streams and services.
//
// The terminal command is a layer above the engine core, beside the window
// (scripts/check-layers.sh); its code is in namespace vireloc::cli.
#pragma once

#include "ScanOptions.h"
#include "platform/LocalNetworks.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vireloc::cli {

// Exit statuses.
inline constexpr int ExitDone = 0; // the scan completed (and the MAC list, if asked, was saved)
inline constexpr int ExitFailed = 1; // the scan could not run, or its results could not be written or saved
inline constexpr int ExitUsage = 2; // the command line is wrong

struct TScanConsole {
  TScanConsole(std::ostream& Results, std::ostream& Messages) : Out(Results), Err(Messages) {}
  std::ostream& Out; // the results
  std::ostream& Err; // messages, progress, the mechanism line
  bool OutIsTerminal = false; // chooses the default format
  bool ErrIsTerminal = false; // progress and the mechanism line only then
  // The host's networks, for a bare address.
  std::function<std::optional<std::vector<platform::TLocalAdapter>>()> Adapters = platform::ListLocalAdapters;
  // The IEEE registries for the makers; none: the system's (ieee-data).
  std::optional<std::vector<std::filesystem::path>> VendorFiles;
  // The ARP helper's installed place, named in the neighbour table's advice.
  std::string HelperPath;
  std::chrono::milliseconds ProgressInterval{200};
  // Whose command-line conventions and help examples (Terminal.h: the platform's).
  ESystem System = ESystem::Linux;
};

// Runs the command with Args (after the program's name); returns the exit
// status. Scans through the installed ARP and name services (with
// --no-names, installs one that knows no name).
int RunScanCommand(const std::vector<std::string>& Args, TScanConsole& Console);

} // namespace vireloc::cli
