// The maker of a hardware address, from the IEEE registries as Debian's
// ieee-data package installs them (CSV: Registry,Assignment,Organization
// Name,Organization Address). MA-L assigns 24-bit prefixes, MA-M 28-bit and
// MA-S and the older IAB 36-bit ones; the longest prefix that matches names
// the maker. The table of prefixes; the files are read by RegistryCsv, once,
// on a background thread, by TMacVendorLoader. No Qt.
#pragma once

#include "MacScope.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireloc::common {

// The registry files read by default, most specific first: MA-S, IAB, MA-M,
// MA-L, in the folder where the system keeps them.
std::vector<std::filesystem::path> DefaultRegistryFiles();

// What one load read, for benchmarks and tests.
struct TMacVendorStats {
  std::size_t FilesRead = 0; // files opened and read
  std::size_t FilesUnreadable = 0; // files that could not be opened or read
  std::size_t Entries = 0; // distinct prefixes kept
  std::size_t Names = 0; // distinct maker names kept
  std::size_t SkippedLines = 0; // malformed records (not the header, not an address's continuation lines)
};

// The registries in memory: one sorted vector per prefix length, each entry a
// prefix and an index into a pool of distinct names. Immutable once built, so
// any number of threads may look up at once.
class TMacVendors {
public:
  // Knows no maker.
  TMacVendors() = default;

  // Reads Files in order. A file that cannot be opened adds nothing; a line
  // that is not a well-formed record (unknown registry, assignment not of the
  // registry's length in hex digits, empty name, unclosed quote) is skipped;
  // a prefix listed twice keeps its first name. Never throws: when memory
  // runs out, the result knows no maker.
  static TMacVendors Load(const std::vector<std::filesystem::path>& Files) noexcept;

  // The maker's name for Mac's longest registered prefix; empty when none is
  // registered. A locally administered address is looked up with its local
  // bit, so only the few blocks registered with that bit set name a maker. A
  // group address is looked up with its group bit cleared (its prefix's owner
  // assigns it).
  // Names are UTF-8 on one line: control characters and Unicode spaces
  // become spaces, invalid bytes U+FFFD, runs of spaces one, no space at
  // either end (so a name never holds a tab or a line break). The view lives
  // as long as this object.
  std::string_view VendorOf(const TMacOctets& Mac) const;

  const TMacVendorStats& Stats() const { return LoadStats; }

  // Bytes held by the tables and the name pool.
  std::size_t MemoryBytes() const;

private:
  struct TBuilder;
  std::string_view NameAt(std::uint32_t Index) const;

  // (Prefix << 28) | name index, sorted; one vector per prefix length.
  std::vector<std::uint64_t> Prefixes36, Prefixes28, Prefixes24;
  std::string NamePool; // every distinct name, end to end
  std::vector<std::uint32_t> NameStart; // name i is [NameStart[i], NameStart[i + 1])
  TMacVendorStats LoadStats;
};

} // namespace vireloc::common
