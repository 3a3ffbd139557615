// The MAC list file read back: which MACs a person has already named, for the
// terminal command's --known. Read with the save's own merge parser
// (IniText's lines, sections and keys), so that a MAC counts as listed
// exactly when a save of it would find its entry: the first [mac] section,
// keys matched without regard to case, the first of two equal keys winning,
// and each name as Windows' profile functions read it (blanks at its ends and
// enclosing quotes taken off).
// Reading never writes the file.
#pragma once

#include "MacList.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vireloc::common {

// No MAC list is this large: a bigger file is refused before it fills memory.
inline constexpr std::uintmax_t MaxMacListBytes = 64ULL * 1024 * 1024;

struct TKnownMacs {
  std::map<std::string, std::string> Names; // MAC text in capitals -> its name (UTF-8, may be empty)
  std::size_t Skipped = 0; // key lines of the section that are not MAC=name

  // The name listed for Mac (either case), or nullptr when the file lacks it.
  const std::string* NameOf(std::string_view Mac) const;
};

// The list in a file's bytes (Latin-1). Throws TMacListError, with a French
// message naming FileNameUtf8, when the bytes are no MAC list: no [mac]
// section, or bytes the merge refuses (NUL bytes, a UTF-8 byte-order mark).
TKnownMacs ParseKnownMacs(std::string_view Bytes, const std::string& FileNameUtf8);

// The list in the file FileNameUtf8, opened for reading only. Throws
// TMacListError (one French line naming the file and the reason) when it is
// missing, a folder, unreadable, larger than MaxMacListBytes, or no MAC list.
TKnownMacs ReadKnownMacs(const std::string& FileNameUtf8);

} // namespace vireloc::common
