// The fake subnet the terminal command's tests scan (no packet leaves the
// process): 10.0.0.0/24 with names that need quoting or escaping in every
// output form, a maker with a comma, a locally administered MAC, one MAC on
// two addresses and one address claimed by two MACs.
#pragma once

#include "ScanCommand.h"
#include "platform/FakeNetwork.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vireloc::cli {

// Installs a fresh fake network as both services, says the fake serves ARP,
// and returns it.
std::shared_ptr<platform::TFakeNetwork> InstallCliFakeNetwork();

// One local network: 10.0.0.200/24 on "eth0".
std::vector<platform::TLocalAdapter> CliFakeAdapters();

// The test registry of makers (tests/common/data/oui.csv).
std::vector<std::filesystem::path> CliFakeVendorFiles();

// A run of the whole command on the fake network.
struct TCliRun {
  int Status = 0;
  std::string Out;
  std::string Err;
};

TCliRun RunOnFakeNetwork(const std::vector<std::string>& Args, bool OutIsTerminal = false, bool ErrIsTerminal = false);

} // namespace vireloc::cli
