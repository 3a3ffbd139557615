// The save on Windows: its lock and read, and the merge again of a change
// made meanwhile; the replacement itself is in ReplaceSave.cpp. Names are
// UTF-8 and reach the system through the wide-character API, never through a
// code page.
// The save lock is LockFileEx on the file itself, as flock is on Linux: a
// saver opens the path, locks what it opened, then checks that the path still
// names that file (a save before it may have put a new one in place) and
// starts again if not; a missing file is first created empty so that there is
// something to lock. The locked byte lies far past any file's end, so that
// the lock, which Windows enforces on reads and writes, never blocks a reader.
// Just before the replacement, the file's size and write time are compared
// with what was read: a change by a program that took no lock is read and
// merged again.
#include "AtomicFile.h"

#include "LockAndRead.h"
#include "windows/FileSteps.h"

#include <memory>

namespace vireloc::common {

using namespace windowsfile;

TAtomicFile::TState::~TState()
{
  // A file made only to be locked goes again, if the path still names it.
  BY_HANDLE_FILE_INFORMATION Now{};
  if (Created && Locked.Valid() && InformationOf(Wide(Target), Now) && SameFile(Now, Information) &&
      Now.nFileSizeHigh == 0 && Now.nFileSizeLow == 0)
    (void)::DeleteFileW(Wide(Target).c_str());
}

TAtomicFile::TAtomicFile(std::string Name) : FileName(std::move(Name)) {}

TAtomicFile::~TAtomicFile() = default;

std::optional<std::string> TAtomicFile::Read()
{
  State.reset();
  // The platform's steps of LockAndRead.
  struct TSteps {
    const std::string& Path;
    const std::wstring WideName;

    bool Open(TState& Next)
    {
      // Opened for writing too: a read-only file, or one that another program
      // holds without sharing, is a failure now, as it would be for a write in place.
      Next.Locked.Reset(::CreateFileW(WideName.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
      if (Next.Locked.Valid())
        return true;
      const DWORD Error = ::GetLastError();
      if (Error != ERROR_FILE_NOT_FOUND && Error != ERROR_PATH_NOT_FOUND)
        Fail("Cannot open", Path, Error);
      return false;
    }
    bool Create(TState& Next)
    {
      Next.Locked.Reset(::CreateFileW(WideName.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
      if (Next.Locked.Valid())
        return true;
      const DWORD CreateError = ::GetLastError();
      if (CreateError != ERROR_FILE_EXISTS)
        Fail("Cannot create", Path, CreateError);
      return false;
    }
    void Lock(TState& Next)
    {
      const HANDLE File = Next.Locked.Get();
      const BY_HANDLE_FILE_INFORMATION Information = InformationOf(File, Path);
      if (::GetFileType(File) != FILE_TYPE_DISK || (Information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Fail("Not a regular file:", Path, ERROR_INVALID_FUNCTION);
      // Windows refuses the write itself; a process with backup rights (or Wine
      // run as root) may not, and must refuse all the same.
      if ((Information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        Fail("Cannot open", Path, ERROR_ACCESS_DENIED);
      Next.Target = FinalPath(File, Path);
      OVERLAPPED At = LockedByte();
      if (!::LockFileEx(File, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &At))
        Fail("Cannot lock", Path, ::GetLastError());
      Next.Information = InformationOf(File, Path);
    }
    bool StillNamed(TState& Next)
    {
      BY_HANDLE_FILE_INFORMATION Named{};
      return InformationOf(Wide(Next.Target), Named) && SameFile(Named, Next.Information);
    }
    std::string ReadAll(TState& Next) { return windowsfile::ReadAll(Next.Locked.Get(), Path); }
  } Steps{FileName, Wide(FileName)};
  State = LockAndRead<TState>(Steps);
  if (!State)
    Fail("Cannot lock", FileName, ERROR_LOCK_VIOLATION);
  return State->Bytes;
}

void TAtomicFile::Replace(const std::function<std::string(const std::optional<std::string>& Current)>& Merge)
{
  if (!State)
    Read();
  const std::unique_ptr<TState> Found = std::move(State);
  std::string Bytes = Merge(Found->Bytes);
  // A program that takes no lock may have written the file since it was read:
  // its change is merged, not lost.
  for (int Round = 0; Round < 100; ++Round) {
    const BY_HANDLE_FILE_INFORMATION Now = InformationOf(Found->Locked.Get(), FileName);
    if (!Changed(Found->Information, Now))
      break;
    Found->Information = Now;
    Found->Bytes = ReadAll(Found->Locked.Get(), FileName);
    Bytes = Merge(Found->Bytes);
  }
  windowsfile::ReplaceWith(*Found, Bytes, FileName);
}

} // namespace vireloc::common
