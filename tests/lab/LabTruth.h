// What the lab's scripts say the lab holds, and the guard that keeps the lab
// tests inside the lab's scanner namespace.
#pragma once

#include "AddressText.h"

#include <map>
#include <string>

namespace vireloc::lab {

struct THostTruth {
  std::string Mac; // "XX-XX-XX-XX-XX-XX", empty for none
  std::string Name; // empty for none
  std::string Role; // host, slow, lossy, silent, scanner, dns
};

struct TLab {
  std::map<std::string, std::string> Env; // lab.env
  std::map<TIPv4, THostTruth> Small; // truth-small.tsv

  TIPv4 Address(const std::string& Key) const;
  const std::string& Value(const std::string& Key) const;
};

// A lab file of KEY=value lines (lab.env, faults.env); empty when absent.
std::map<std::string, std::string> ReadEnv(const std::string& Path);
// A truth file (address, MAC, name, role; "-" for none); empty when absent,
// throws on a malformed line.
std::map<TIPv4, THostTruth> ReadTruth(const std::string& Path);

// True when this process runs in the network namespace of the lab's scanner.
bool InsideScannerNamespace();

// The lab's truth and settings, read once. Throws if the files are missing or malformed.
const TLab& Lab();

} // namespace vireloc::lab
