/*
 * Carries a save's names, bytes and error codes across the Win32 boundary. UTF-8 paths go through
 * Wide before a system call; system names come back through Shown for messages, or through
 * FinalPath. Most steps end in Fail on an error, which throws; FinalPath and the path form of
 * InformationOf answer through their result instead. Nothing is shared between calls except
 * NameBeside's generator, one per thread.
 */
#include "windows/FileSteps.h"

#include "windows/WideText.h"

#include <algorithm>
#include <random>
#include <vector>

namespace vireloc::common::windowsfile {
namespace {

// The system's text for Code, without its line end.
std::string Reason(DWORD Code)
{
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the cast
  // and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
  // passed.
  wchar_t* Text = nullptr;
  const DWORD Length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, Code, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
  std::string Result = Length > 0 ? Shown(std::wstring_view(Text, Length)) : "error " + std::to_string(Code);
  if (Text)
    ::LocalFree(Text);
  while (!Result.empty() &&
         (Result.back() == '\n' || Result.back() == '\r' || Result.back() == ' ' || Result.back() == '.'))
    Result.pop_back();
  return Result;
}

} // namespace

void Fail(const std::string& What, const std::string& Path, DWORD Code)
{
  throw TFileError(What + " " + Path + ": " + Reason(Code));
}

std::wstring Wide(const std::string& Path)
{
  // WideFromUtf8 turns empty text into an empty name, not a failure, so it must be refused here.
  if (Path.empty())
    Fail("Cannot open", "\"\"", ERROR_INVALID_NAME);
  std::optional<std::wstring> Result = WideFromUtf8(Path);
  if (!Result)
    Fail("Not a UTF-8 file name:", Path, ERROR_NO_UNICODE_TRANSLATION);
  return std::move(*Result);
}

std::string Shown(std::wstring_view Name) { return Utf8FromWide(Name, EBadUtf16::Replace).value_or(std::string()); }

std::string FinalPath(HANDLE File, const std::string& Fallback)
{
  std::vector<wchar_t> Buffer(MAX_PATH);
  for (;;) {
    const DWORD Length = ::GetFinalPathNameByHandleW(File, Buffer.data(), static_cast<DWORD>(Buffer.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (Length == 0)
      return Fallback;
    // On success Length excludes the terminator, so it is below the buffer size; otherwise it is
    // the size needed. With 260 characters and 300 needed, the buffer grows to 301 and the call is
    // repeated.
    if (Length < Buffer.size())
      return Utf8FromWide(std::wstring_view(Buffer.data(), Length), EBadUtf16::Refuse).value_or(Fallback);
    Buffer.resize(Length + 1);
  }
}

// Only chance makes the name unused: the caller must create it with CREATE_NEW and retry on a
// clash. C:\a\b.txt gives C:\a\.b.txt., 12 hex digits, then Suffix. Cutting the base to 200 keeps
// the last part at 218 characters with .tmp, under the usual limit of 255.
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

OVERLAPPED LockedByte()
{
  OVERLAPPED At{};
  // Together the halves make offset 0x7FFFFFFFFFFFFFFE. Windows allows locks beyond the end of a
  // file, and a lock there blocks no reads or writes of the contents.
  At.Offset = 0xFFFFFFFEu;
  At.OffsetHigh = 0x7FFFFFFFu;
  return At;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& A, const BY_HANDLE_FILE_INFORMATION& B)
{
  return A.dwVolumeSerialNumber == B.dwVolumeSerialNumber && A.nFileIndexHigh == B.nFileIndexHigh &&
         A.nFileIndexLow == B.nFileIndexLow;
}

bool Changed(const BY_HANDLE_FILE_INFORMATION& Before, const BY_HANDLE_FILE_INFORMATION& Now)
{
  return Before.nFileSizeHigh != Now.nFileSizeHigh || Before.nFileSizeLow != Now.nFileSizeLow ||
         ::CompareFileTime(&Before.ftLastWriteTime, &Now.ftLastWriteTime) != 0;
}

bool InformationOf(const std::wstring& Path, BY_HANDLE_FILE_INFORMATION& Information)
{
  // Asking for attributes only, and sharing everything, lets this open succeed while others have
  // the file open.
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
  // The handle may have been read before, so reading starts from the beginning each time.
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
    // WriteFile counts in 32 bits, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const DWORD Chunk = static_cast<DWORD>(std::min<std::size_t>(Bytes.size(), std::size_t{1} << 30));
    DWORD Written = 0;
    if (!::WriteFile(File, Bytes.data(), Chunk, &Written, nullptr))
      Fail("Cannot write", Path, ::GetLastError());
    Bytes.remove_prefix(Written);
  }
}

} // namespace vireloc::common::windowsfile
