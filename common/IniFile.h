// An ini file on disk: the merge of IniText over the atomic replacement of
// AtomicFile, so that a save changes only the entries written and either
// happens whole or not at all.
#pragma once

#include "AtomicFile.h"
#include "IniText.h"

#include <optional>
#include <string>
#include <string_view>

namespace vireloc::common {

// Merged in memory and replaced at once. Creating it touches nothing; the
// first write reads the file (a missing file is empty); UpdateFile writes the
// result. A symlink is followed to its target, which is the file replaced.
class TIniFile {
public:
  explicit TIniFile(std::string FileName);

  // Merges one entry in memory. Throws TIniError: Io when the file exists but
  // cannot be read or written, Unmergeable, BadText.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value);

  // When the merged bytes differ from what the file held, replaces the file
  // atomically: a temporary file in the same folder, written and flushed to
  // disk, given the old file's permissions, then renamed over it. No file is
  // created when nothing was written. On failure (TIniError Io) the file is
  // exactly as it was and no temporary file is left.
  void UpdateFile();

private:
  TAtomicFile File;
  std::optional<TIniText> Text;
  std::optional<std::string> Original; // the bytes read; none: no file

  void Load();
};

} // namespace vireloc::common
