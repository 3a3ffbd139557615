/*
 * Converts in two passes, one to measure and one to fill a string of exactly that size. An empty
 * optional means failure, while empty text gives an empty string.
 */
#include "windows/WideText.h"

#include <windows.h>

#include <climits>

namespace vireloc::common {

std::optional<std::string> Utf8FromWide(std::wstring_view Text, EBadUtf16 Bad)
{
  // The system call rejects a length of zero, so empty text would look like a failure.
  if (Text.empty())
    return std::string();
  // The system call takes an int length, and -1 would mean null-terminated text.
  if (Text.size() > INT_MAX)
    return std::nullopt;
  const DWORD Flags = Bad == EBadUtf16::Refuse ? WC_ERR_INVALID_CHARS : 0;
  const int Length = static_cast<int>(Text.size());
  const int Size = ::WideCharToMultiByte(CP_UTF8, Flags, Text.data(), Length, nullptr, 0, nullptr, nullptr);
  if (Size <= 0)
    return std::nullopt;
  std::string Result(static_cast<std::size_t>(Size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, Flags, Text.data(), Length, Result.data(), Size, nullptr, nullptr) != Size)
    return std::nullopt;
  return Result;
}

std::optional<std::wstring> WideFromUtf8(std::string_view Text)
{
  if (Text.empty())
    return std::wstring();
  if (Text.size() > INT_MAX)
    return std::nullopt;
  const int Length = static_cast<int>(Text.size());
  // The flag makes malformed bytes fail instead of being replaced, so a bad name cannot turn into
  // another one.
  const int Size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Length, nullptr, 0);
  if (Size <= 0)
    return std::nullopt;
  std::wstring Result(static_cast<std::size_t>(Size), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Text.data(), Length, Result.data(), Size) != Size)
    return std::nullopt;
  return Result;
}

} // namespace vireloc::common
