// The replacement of a save on Windows: a new file beside the target,
// created with CREATE_NEW and written through (FILE_FLAG_WRITE_THROUGH, then
// FlushFileBuffers), put in its place by ReplaceFileW, which keeps the old
// file's attributes, owner, security and streams, or by MoveFileExW with
// write-through when there was no file. The file locked is in place (an empty
// one made for the lock, too): it is replaced, never renamed over while open,
// which Wine refuses.
#include "windows/AtomicFileSeam.h"
#include "windows/FileSteps.h"

#include <utility>

namespace vireloc::common {
namespace {

TReplaceFileFunction& ReplaceFunction()
{
  static TReplaceFileFunction Function;
  return Function;
}

BOOL ReplaceFileCall(LPCWSTR Replaced, LPCWSTR Replacement, LPCWSTR Backup, DWORD Flags)
{
  const TReplaceFileFunction& Function = ReplaceFunction();
  if (Function)
    return Function(Replaced, Replacement, Backup, Flags, nullptr, nullptr);
  return ::ReplaceFileW(Replaced, Replacement, Backup, Flags, nullptr, nullptr);
}

} // namespace

void SetReplaceFileFunction(TReplaceFileFunction Replace) { ReplaceFunction() = std::move(Replace); }

namespace windowsfile {

void ReplaceWith(TAtomicFile::TState& S, std::string_view Bytes, const std::string& FileName)
{
  const bool Existed = S.Locked.Valid();
  const std::wstring Destination = Wide(S.Target);

  std::wstring TemporaryName;
  TOwnedHandle Temporary;
  for (int Attempt = 0; !Temporary.Valid(); ++Attempt) {
    TemporaryName = NameBeside(Destination, L".tmp");
    Temporary.Reset(::CreateFileW(TemporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    const DWORD Error = ::GetLastError();
    if (!Temporary.Valid() && (Error != ERROR_FILE_EXISTS || Attempt >= 100))
      Fail("Cannot create a file beside", FileName, Error);
  }

  try {
    WriteAll(Temporary.Get(), Bytes, FileName);
    if (!::FlushFileBuffers(Temporary.Get()))
      Fail("Cannot flush the new contents of", FileName, ::GetLastError());
    if (!Temporary.Close())
      Fail("Cannot close the new contents of", FileName, ::GetLastError());
    if (!Existed) {
      if (!::MoveFileExW(TemporaryName.c_str(), Destination.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Cannot replace", FileName, ::GetLastError());
      return;
    }
    // With a backup name, every failure of ReplaceFileW leaves the old file
    // under its own name or under the backup's.
    const std::wstring Backup = NameBeside(Destination, L".bak");
    if (!ReplaceFileCall(Destination.c_str(), TemporaryName.c_str(), Backup.c_str(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS)) {
      const DWORD Error = ::GetLastError();
      if (Exists(Destination)) {
        (void)::DeleteFileW(Backup.c_str()); // at most a copy of the old file
      } else if (Exists(Backup) && !::MoveFileExW(Backup.c_str(), Destination.c_str(), MOVEFILE_WRITE_THROUGH)) {
        // The old file could not go back: it is kept and named, never deleted.
        Fail("Cannot replace", FileName + " (its old contents are in " + Shown(Backup) + ")", Error);
      }
      Fail("Cannot replace", FileName, Error);
    }
    (void)::DeleteFileW(Backup.c_str()); // a failure leaves a stray copy of the old contents, never a lost file
  } catch (...) {
    Temporary.Close();
    ::DeleteFileW(TemporaryName.c_str());
    throw;
  }
}

} // namespace windowsfile
} // namespace vireloc::common
