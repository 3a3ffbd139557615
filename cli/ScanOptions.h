// The command line of vireloc-scan, in the usual GNU form: short options that
// may be bundled (-t4, -t 4), long options that may be abbreviated while
// unambiguous (--thr=4, --threads 4), "--" ending the options, operands and
// options in any order. Pure: no output, no network.
#pragma once

#include "AddressText.h"
#include "platform/LocalNetworks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vireloc::cli {

enum class EFormat { Table, Csv, Tsv, Json };

// The system whose conventions the command follows: on Windows "/?" asks for
// the help as well, and the help's examples are Windows' own.
enum class ESystem { Linux, Windows };

struct TScanOptions {
  bool Help = false; // -h, --help: nothing else is looked at
  bool Version = false; // --version
  TIPv4 Address = 0;
  std::optional<TIPv4> Mask; // none: the connected subnet that holds Address
  std::int32_t Threads = 1;
  std::optional<EFormat> Format; // none: a table on a terminal, else TSV
  bool Names = true; // --no-names clears it
  bool AskHosts = true; // --dns-only clears it: the system's reverse lookup alone
  bool WaitLate = false; // --wait-late: hosts slow to answer are waited for
  bool All = false; // --all: also the addresses that did not answer
  std::optional<std::string> MergeFile; // --merge FILE
  std::optional<std::string> KnownFile; // --known FILE: the MAC list that marks each row
  bool NewOnly = false; // --new: only the rows whose MAC that list lacks (needs --known)
};

// A usage error: one line of French, without the program's name.
struct TUsageError {
  std::string Message;
};

// Reads the arguments after the program's name. -h and --help win over any
// other error; --version likewise (after --help). Operands: ADDRESS/PREFIX,
// ADDRESS MASK (a contiguous mask in dotted form) or a bare ADDRESS. A thread
// count outside 1..MaxThreadCount is a usage error, as in the window. On
// Windows an argument "/?" (before any "--") is --help.
std::variant<TScanOptions, TUsageError> ParseScanOptions(const std::vector<std::string>& Args,
                                                         ESystem System = ESystem::Linux);

// The mask of the first local network (in the system's order) whose subnet
// holds Address, as a double-click on it in the window would give; none if
// no local network holds it.
std::optional<TIPv4> ConnectedMask(TIPv4 Address, const std::vector<platform::TLocalAdapter>& Adapters);

// The mask of a prefix length 0..32.
TIPv4 PrefixMask(int Prefix);

// The prefix length of a contiguous mask; none for any other.
std::optional<int> MaskPrefix(TIPv4 Mask);

// --help's text for that system (none of its lines wider than 80 columns)
// and --version's, each ending with a line break.
std::string HelpText(ESystem System = ESystem::Linux);
std::string VersionText();

} // namespace vireloc::cli
