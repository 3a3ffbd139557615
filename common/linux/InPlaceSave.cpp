// The in-place path of a save on Linux, for a file that a rename would give
// to another owner or take from its other hard links: a complete copy of the
// new bytes is flushed beside it first, the file is then rewritten and cut
// to length, and the copy removed; a stop at any point leaves the old file
// whole or that copy.
#include "FileSteps.h"

#include <unistd.h>

#include <cerrno>

namespace vireloc::common::linuxfile {

ERound RewriteInPlace(TAtomicFile::TState& S, const std::string& New)
{
  const std::string& Target = S.Target;
  std::string CopyName;
  TFileDescriptor Copy = CreateBeside(Target, ".copy", 0600, CopyName);
  TRemoveOnExit Remove(CopyName);
  WriteAll(Copy.Get(), New, CopyName);
  if (::fsync(Copy.Get()) != 0)
    ThrowIo("Cannot flush", CopyName, errno);
  SyncFolder(DirName(Target));
  Stage(EAtomicFileStage::CopyFlushed);
  if (Changed(S.Status, StatusOf(S.Locked.Get(), Target))) {
    ReadAgain(S);
    return ERound::Again;
  }
  const int Fd = S.Locked.Get();
  const std::string Old = S.Bytes.value_or(std::string());
  try {
    // Written over the old bytes before the length is cut, so that a full
    // disk fails before anything is lost beyond what the copy holds.
    const std::size_t Half = New.size() / 2;
    PWriteAll(Fd, std::string_view(New).substr(0, Half), 0, Target);
    Stage(EAtomicFileStage::InPlaceWritten);
    PWriteAll(Fd, std::string_view(New).substr(Half), static_cast<off_t>(Half), Target);
    if (::ftruncate(Fd, static_cast<off_t>(New.size())) != 0)
      ThrowIo("Cannot write", Target, errno);
    if (::fsync(Fd) != 0)
      ThrowIo("Cannot flush", Target, errno);
  } catch (const TFileError&) {
    // Put the old bytes back; it needs no room the file did not have.
    try {
      PWriteAll(Fd, Old, 0, Target);
      if (::ftruncate(Fd, static_cast<off_t>(Old.size())) != 0 || ::fsync(Fd) != 0)
        throw TFileError("");
    } catch (const TFileError&) {
      Remove.Release(); // the copy is then the only whole version: keep it
      throw TFileError("Cannot write " + Target + "; the saved list is complete in " + CopyName, CopyName);
    }
    throw;
  }
  return ERound::Done; // the copy goes now
}

} // namespace vireloc::common::linuxfile
