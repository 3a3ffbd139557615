// The system calls a save on Windows is made of, shared by its lock and read
// (AtomicFile.cpp) and its replacement (ReplaceSave.cpp). Every failure
// throws TFileError naming the step, the path and the system's reason.
#pragma once

#include "AtomicFile.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace vireloc::common {

namespace windowsfile {

// A handle owned for its scope.
class TOwnedHandle {
public:
  explicit TOwnedHandle(HANDLE Owned = INVALID_HANDLE_VALUE) noexcept : Handle(Owned) {}
  ~TOwnedHandle() { Close(); }
  TOwnedHandle(const TOwnedHandle&) = delete;
  TOwnedHandle& operator=(const TOwnedHandle&) = delete;
  HANDLE Get() const noexcept { return Handle; }
  bool Valid() const noexcept { return Handle != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE Owned) noexcept
  {
    Close();
    Handle = Owned;
  }
  // False when the system reported an error on closing (a deferred write error).
  bool Close() noexcept
  {
    const bool Closed = !Valid() || ::CloseHandle(Handle) != 0;
    Handle = INVALID_HANDLE_VALUE;
    return Closed;
  }

private:
  HANDLE Handle;
};

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

[[noreturn]] void Fail(const std::string& What, const std::string& Path, DWORD Code);
// Path (UTF-8) as the wide-character API takes it; an empty or non-UTF-8 name fails.
std::wstring Wide(const std::string& Path);
// A system name as text for a message (a lone surrogate shows as U+FFFD).
std::string Shown(std::wstring_view Name);
// The name of the file File is open on, links followed, as UTF-8; Fallback
// when the system has none to give or it is not UTF-16 that UTF-8 can hold.
std::string FinalPath(HANDLE File, const std::string& Fallback);
// A name beside Target that nothing holds yet: Target's folder, a dot, its
// name, a random part and Suffix.
std::wstring NameBeside(const std::wstring& Target, const wchar_t* Suffix);
bool Exists(const std::wstring& Path);
// The one byte that the save lock covers: past the end of any real file.
OVERLAPPED LockedByte();
bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B);
// Whether the content may differ from when Before was taken.
bool Changed(const BY_HANDLE_FILE_INFORMATION& Before, const BY_HANDLE_FILE_INFORMATION& Now);
// What the path names now; false when nothing or nothing that can be opened.
bool InformationOf(const std::wstring& Path, BY_HANDLE_FILE_INFORMATION& Information);
BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE File, const std::string& Path);
std::string ReadAll(HANDLE File, const std::string& Path);
void WriteAll(HANDLE File, std::string_view Bytes, const std::string& Path);

} // namespace windowsfile

// What Read found, and the save lock: held while Locked is open.
struct TAtomicFile::TState {
  std::optional<std::string> Bytes; // the file's bytes, nothing: no file
  std::string Target; // the file replaced: the link's target
  windowsfile::TOwnedHandle Locked; // the file that the path named, locked
  bool Created = false; // Locked is the empty file made to hold the lock
  BY_HANDLE_FILE_INFORMATION Information{}; // Locked's, when its bytes were read

  ~TState();
};

namespace windowsfile {

// Puts Bytes in place of the locked file S.Target names (ReplaceSave.cpp):
// a new file beside it, written through and flushed, then ReplaceFileW, or
// MoveFileExW where there was no file. FileName is the name messages give.
void ReplaceWith(TAtomicFile::TState& S, std::string_view Bytes, const std::string& FileName);

} // namespace windowsfile
} // namespace vireloc::common
