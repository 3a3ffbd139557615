#include "windows/FileReplace.h"

#include <random>
#include <vector>

namespace vireloc {
namespace {

// A handle owned for its scope.
class THandle {
public:
  explicit THandle(HANDLE H) : Handle(H) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return Handle; }
  void Reset(HANDLE H)
  {
    Close();
    Handle = H;
  }
  bool Valid() const { return Handle != INVALID_HANDLE_VALUE; }
  bool Close()
  {
    const bool Closed = !Valid() || CloseHandle(Handle) != 0;
    Handle = INVALID_HANDLE_VALUE;
    return Closed;
  }

private:
  HANDLE Handle;
};

std::string Utf8(std::wstring_view Text)
{
  if (Text.empty())
    return {};
  const int Size =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string Result(static_cast<std::size_t>(Size > 0 ? Size : 0), '\0');
  if (Size > 0)
    WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Result.data(), Size, nullptr, nullptr);
  return Result;
}

[[noreturn]] void Fail(const char* What, std::string_view Path, DWORD Code)
{
  wchar_t* Text = nullptr;
  const DWORD Length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Reason = Length > 0 ? Utf8(std::wstring_view(Text, Length)) : "error " + std::to_string(Code);
  if (Text)
    LocalFree(Text);
  while (!Reason.empty() && (Reason.back() == '\n' || Reason.back() == '\r' || Reason.back() == ' '))
    Reason.pop_back();
  throw TFileReplaceError(std::string(What) + " " + std::string(Path) + ": " + Reason, Code);
}

std::wstring Wide(std::string_view Path)
{
  if (Path.empty())
    Fail("Cannot replace", Path, ERROR_INVALID_NAME);
  const int Size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), static_cast<int>(Path.size()), nullptr, 0);
  if (Size <= 0)
    Fail("Not a UTF-8 file name:", Path, ERROR_NO_UNICODE_TRANSLATION);
  std::wstring Result(static_cast<std::size_t>(Size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Path.data(), static_cast<int>(Path.size()), Result.data(), Size);
  return Result;
}

// The file a path names, links followed, when it exists; the path itself when not.
std::wstring FinalPath(const std::wstring& Path, bool& Exists)
{
  THandle File(CreateFileW(Path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  Exists = File.Valid();
  if (!Exists)
    return Path;
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    const DWORD Length =
        GetFinalPathNameByHandleW(File.Get(), Buffer.data(), static_cast<DWORD>(Buffer.size()), FILE_NAME_NORMALIZED);
    if (Length == 0)
      return Path; // no final name to be had: the path itself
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
  const std::size_t Slash = Target.find_last_of(L"\\/");
  const std::wstring Folder = Slash == std::wstring::npos ? L"" : Target.substr(0, Slash + 1);
  const std::wstring Base = (Slash == std::wstring::npos ? Target : Target.substr(Slash + 1)).substr(0, 200);
  wchar_t Random[17];
  swprintf(Random, 17, L"%016llx", static_cast<unsigned long long>(Generator()));
  return Folder + L"." + Base + L"." + Random + Suffix;
}

void WriteAll(HANDLE File, std::string_view Bytes, std::string_view Path)
{
  while (!Bytes.empty()) {
    const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Bytes.size(), 1u << 30));
    DWORD Written = 0;
    if (!WriteFile(File, Bytes.data(), Chunk, &Written, nullptr))
      Fail("Cannot write", Path, GetLastError());
    Bytes.remove_prefix(Written);
  }
}

BOOL SystemReplaceFile(LPCWSTR Replaced, LPCWSTR Replacement, LPCWSTR Backup, DWORD Flags, LPVOID Exclude,
                       LPVOID Reserved)
{
  return ReplaceFileW(Replaced, Replacement, Backup, Flags, Exclude, Reserved);
}

} // namespace

void ReplaceFileContents(std::string_view Path, std::string_view Bytes)
{
  ReplaceFileContents(Path, Bytes, SystemReplaceFile);
}

void ReplaceFileContents(std::string_view Path, std::string_view Bytes, const TReplaceFileFunction& Replace)
{
  bool Exists = false;
  const std::wstring Target = FinalPath(Wide(Path), Exists);

  std::wstring TemporaryName;
  THandle Temporary(INVALID_HANDLE_VALUE);
  for (int Attempt = 0; !Temporary.Valid(); ++Attempt) {
    TemporaryName = NameBeside(Target, L".tmp");
    Temporary.Reset(CreateFileW(TemporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    const DWORD Error = GetLastError();
    if (!Temporary.Valid() && (Error != ERROR_FILE_EXISTS || Attempt >= 100))
      Fail("Cannot create a file beside", Path, Error);
  }

  try {
    WriteAll(Temporary.Get(), Bytes, Path);
    if (!FlushFileBuffers(Temporary.Get()))
      Fail("Cannot flush the new contents of", Path, GetLastError());
    if (!Temporary.Close())
      Fail("Cannot close the new contents of", Path, GetLastError());
    if (!Exists) {
      if (!MoveFileExW(TemporaryName.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Fail("Cannot replace", Path, GetLastError());
      return;
    }
    // With a backup name, every failure of ReplaceFileW leaves the old file
    // under one of the two names: its own, or the backup's.
    const std::wstring Backup = NameBeside(Target, L".bak");
    if (!Replace(Target.c_str(), TemporaryName.c_str(), Backup.c_str(),
                 REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
      const DWORD Error = GetLastError();
      // The old file went to the backup name and the new one could not take
      // its place: the old one goes back. Should even that fail, the backup
      // is kept and named, never deleted.
      if (Error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
          !MoveFileExW(Backup.c_str(), Target.c_str(), MOVEFILE_WRITE_THROUGH))
        Fail("Cannot replace", std::string(Path) + " (its old contents are in " + Utf8(Backup) + ")", Error);
      Fail("Cannot replace", Path, Error);
    }
    (void)DeleteFileW(Backup.c_str()); // a failure leaves a stray copy of the old contents, never a lost file
  } catch (...) {
    Temporary.Close();
    DeleteFileW(TemporaryName.c_str());
    throw;
  }
}

} // namespace vireloc
