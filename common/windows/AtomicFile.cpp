// The replacement on Windows: a new file beside the target, created with
// CREATE_NEW and written through (FILE_FLAG_WRITE_THROUGH, then
// FlushFileBuffers), put in its place by ReplaceFileW, which keeps the old
// file's attributes, owner, security and streams, or by MoveFileExW with
// write-through when there was no file. Names are UTF-8 and reach the system
// through the wide-character API, never through a code page.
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
#include "windows/AtomicFileSeam.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace vireloc::common {
namespace {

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

std::string Utf8(std::wstring_view Text)
{
  if (Text.empty())
    return {};
  const int Size =
      ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<std::size_t>(std::max(Size, 0)), '\0');
  if (Size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Size, nullptr,
                          nullptr);
  return Result;
}

// The system's text for Code, without its line end.
std::string Reason(DWORD Code)
{
  wchar_t* Text = nullptr;
  const DWORD Length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Result = Length > 0 ? Utf8(std::wstring_view(Text, Length)) : "error " + std::to_string(Code);
  if (Text)
    ::LocalFree(Text);
  while (!Result.empty() &&
         (Result.back() == '\n' || Result.back() == '\r' || Result.back() == ' ' || Result.back() == '.'))
    Result.pop_back();
  return Result;
}

[[noreturn]] void Fail(const std::string& What, const std::string& Path, DWORD Code)
{
  throw TFileError(What + " " + Path + ": " + Reason(Code));
}

std::wstring Wide(const std::string& Path)
{
  if (Path.empty())
    Fail("Cannot open", "\"\"", ERROR_INVALID_NAME);
  const int Size =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), static_cast<int>(Path.size()), nullptr, 0);
  if (Size <= 0)
    Fail("Not a UTF-8 file name:", Path, ERROR_NO_UNICODE_TRANSLATION);
  std::wstring Result(static_cast<std::size_t>(Size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), static_cast<int>(Path.size()), Result.data(), Size);
  return Result;
}

// The name of the file File is open on, links followed; Fallback when the
// system has none to give.
std::wstring FinalPath(HANDLE File, const std::wstring& Fallback)
{
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    const DWORD Length = ::GetFinalPathNameByHandleW(File, Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0)
      return Fallback;
    if (Length < Buffer.size())
      return std::wstring(Buffer.data(), Length);
    Buffer.resize(Length + 1);
  }
}

// A name beside Target that nothing holds yet: Target's folder, a dot, its
// name, a random part and Suffix.
std::wstring NameBeside(const std::wstring& Target, const wchar_t* Suffix)
{
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static constexpr wchar_t Digits[] = L"0123456789abcdef";
  const std::size_t Slash = Target.find_last_of(L"\\/");
  const std::wstring Folder = Slash == std::wstring::npos ? L"" : Target.substr(0, Slash + 1);
  const std::wstring Base = (Slash == std::wstring::npos ? Target : Target.substr(Slash + 1)).substr(0, 200);
  std::wstring Random(12, L'0');
  for (wchar_t& C : Random)
    C = Digits[Generator() % 16];
  return Folder + L"." + Base + L"." + Random + Suffix;
}

bool Exists(const std::wstring& Path) { return ::GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one byte that the save lock covers: past the end of any real file.
OVERLAPPED LockedByte()
{
  OVERLAPPED At{};
  At.Offset = 0xFFFFFFFEu;
  At.OffsetHigh = 0x7FFFFFFFu;
  return At;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B)
{
  return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
         A.nFileIndexLow == B.nFileIndexLow;
}

// Whether the content may differ from when Before was taken.
bool Changed(const BY_HANDLE_FILE_INFORMATION& Before, const BY_HANDLE_FILE_INFORMATION& Now)
{
  return Before.nFileSizeHigh != Now.nFileSizeHigh || Before.nFileSizeLow != Now.nFileSizeLow ||
         ::CompareFileTime(&Before.ftLastWriteTime, &Now.ftLastWriteTime) != 0;
}

// What the path names now; false when nothing or nothing that can be opened.
bool InformationOf(const std::wstring& Path, BY_HANDLE_FILE_INFORMATION& Information)
{
  const TOwnedHandle File(::CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  return File.Valid() && ::GetFileInformationByHandle(File.Get(), &Information);
}

BY_HANDLE_FILE_INFORMATION InformationOf(HANDLE File, const std::string& Path)
{
  BY_HANDLE_FILE_INFORMATION Information{};
  if (!::GetFileInformationByHandle(File, &Information))
    Fail("Cannot inspect", Path, ::GetLastError());
  return Information;
}

std::string ReadAll(HANDLE File, const std::string& Path)
{
  LARGE_INTEGER Start{};
  if (!::SetFilePointerEx(File, Start, nullptr, FILE_BEGIN))
    Fail("Cannot read", Path, ::GetLastError());
  std::string Bytes;
  std::vector<char> Buffer(65536);
  for (;;) {
    DWORD Read = 0;
    if (!::ReadFile(File, Buffer.data(), static_cast<DWORD>(Buffer.size()), &Read, nullptr))
      Fail("Cannot read", Path, ::GetLastError());
    if (Read == 0)
      return Bytes;
    Bytes.append(Buffer.data(), Read);
  }
}

void WriteAll(HANDLE File, std::string_view Bytes, const std::string& Path)
{
  while (!Bytes.empty()) {
    const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Bytes.size(), std::size_t{1} << 30));
    DWORD Written = 0;
    if (!::WriteFile(File, Bytes.data(), Chunk, &Written, nullptr))
      Fail("Cannot write", Path, ::GetLastError());
    Bytes.remove_prefix(Written);
  }
}

} // namespace

void SetReplaceFileFunction(TReplaceFileFunction Replace) { ReplaceFunction() = std::move(Replace); }

// What Read found, and the save lock: held while Locked is open.
struct TAtomicFile::TState {
  std::optional<std::string> Bytes; // the file's bytes, nothing: no file
  std::string Target; // the file replaced: the link's target
  TOwnedHandle Locked; // the file that the path named, locked
  bool Created = false; // Locked is the empty file made to hold the lock
  BY_HANDLE_FILE_INFORMATION Information{}; // Locked's, when its bytes were read

  ~TState()
  {
    // A file made only to be locked goes again, if the path still names it.
    BY_HANDLE_FILE_INFORMATION Now{};
    if (Created && Locked.Valid() && InformationOf(Wide(Target), Now) && SameFile(Now, Information) &&
        Now.nFileSizeHigh == 0 && Now.nFileSizeLow == 0)
      (void)::DeleteFileW(Wide(Target).c_str());
  }
};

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
      Next.Target = Utf8(FinalPath(File, WideName));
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
    std::string ReadAll(TState& Next) { return common::ReadAll(Next.Locked.Get(), Path); }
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
  // The file locked is in place (an empty one made for the lock, too): it is
  // replaced, never renamed over while open, which Wine refuses.
  const bool Existed = Found->Locked.Valid();
  const std::wstring Destination = Wide(Found->Target);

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
        Fail("Cannot replace", FileName + " (its old contents are in " + Utf8(Backup) + ")", Error);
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

} // namespace vireloc::common
