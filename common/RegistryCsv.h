// The IEEE registries' CSV files as Debian's ieee-data package installs them
// (Registry,Assignment,Organization Name,Organization Address): one record a
// line, but for an address in quotes that may run over several lines. Reads
// records; knows nothing of what is done with them. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vireloc::common {

// One record. Digits is its assignment's length in hex digits (6: MA-L, 7:
// MA-M, 9: MA-S and IAB), Prefix the assignment's value. Name is the maker's
// name as shown: UTF-8 on one line, control characters and Unicode spaces
// as spaces, invalid bytes U+FFFD, runs of spaces one, no space at either
// end; never empty; valid during the call only.
struct TRegistryRecord {
  std::size_t Digits = 0;
  std::uint64_t Prefix = 0;
  std::string_view Name;
};

// Calls OnRecord for each well-formed record of File, in order. A line that
// is no well-formed record (unknown registry, assignment not of the
// registry's length in hex digits, empty name, unclosed quote, over 16 KiB)
// adds one to SkippedLines; the header and an address's continuation lines
// do not. Reading stops after 64 MiB. False when File is not a regular file
// or cannot be opened or read (what was read has been passed on).
bool ReadRegistryFile(const std::filesystem::path& File, const std::function<void(const TRegistryRecord&)>& OnRecord,
                      std::size_t& SkippedLines);

} // namespace vireloc::common
