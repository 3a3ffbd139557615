// An ini file on disk: the merge of IniText over the atomic replacement of
// AtomicFile, so that a save changes only the entries written and either
// happens whole or not at all.
#pragma once

#include "AtomicFile.h"
#include "IniText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireloc::common {

// Merged in memory and replaced at once. Creating it touches nothing; the
// first write reads the file (a missing file is empty); UpdateFile writes the
// result. A symlink is followed to its target, which is the file replaced.
class TIniFile {
public:
  explicit TIniFile(std::string FileName);

  // Merges one entry in memory (Existing: as TIniText::WriteString, also when
  // the writes are merged again into what another program changed). Throws
  // TIniError: Io when the file exists but cannot be read or written,
  // Unmergeable, BadText.
  void WriteString(std::string_view Section, std::string_view Key, std::string_view Value,
                   EIniExisting Existing = EIniExisting::Replace);

  // When the merged bytes differ from what the file held, replaces the file
  // (TAtomicFile::Replace: at once, or in place behind a flushed copy where
  // that alone keeps its owners). The file stays locked against other saves
  // from the first write to the end of this call; entries that another
  // program added meanwhile are kept, the writes being merged again into what
  // the file then holds. No file is created when nothing was written. On
  // failure (TIniError Io, Unmergeable) the file is exactly as it was and no
  // temporary file is left, but for a failed in-place rewrite that could not
  // put the old bytes back: its complete copy stays (TIniError::RecoveryCopy).
  void UpdateFile();

private:
  struct TWrite {
    std::string Section, Key, Value;
    EIniExisting Existing;
  };
  TAtomicFile File;
  std::optional<TIniText> Text;
  std::optional<std::string> Original; // the bytes read; none: no file
  std::vector<TWrite> Writes; // in order, to merge again into changed bytes

  void Load();
};

} // namespace vireloc::common
