// Replacing a file's contents at once, on Windows. A draft of the common
// library's atomic file replacement for that platform: the same contract as the
// Linux one, with names through the wide-character API.
#pragma once

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireloc {

// A replacement that failed; the file is as it was. Code: the Win32 error.
class TFileReplaceError : public std::runtime_error {
public:
  TFileReplaceError(const std::string& Message, unsigned long Code) : std::runtime_error(Message), ErrorCode(Code) {}
  unsigned long Code() const noexcept { return ErrorCode; }

private:
  unsigned long ErrorCode;
};

// Makes Bytes the contents of the file at Path (UTF-8) in one step: a new file
// beside it, written through to the disk, then put in its place, by
// ReplaceFileW over an existing file (which keeps the file's attributes,
// security and streams) or MoveFileExW with write-through for a new one. A
// symbolic link is followed: its target is the file replaced. On failure
// (TFileReplaceError) the file is exactly as it was and nothing is left beside it.
void ReplaceFileContents(std::string_view Path, std::string_view Bytes);

// ReplaceFileW's own signature; the system's in the product, a fake in tests
// (its rarer failures cannot be caused on demand).
using TReplaceFileFunction = std::function<BOOL(LPCWSTR Replaced, LPCWSTR Replacement, LPCWSTR Backup, DWORD Flags,
                                                LPVOID Exclude, LPVOID Reserved)>;
void ReplaceFileContents(std::string_view Path, std::string_view Bytes, const TReplaceFileFunction& Replace);

} // namespace vireloc
