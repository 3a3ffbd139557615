// The Windows replacement's one seam: the ReplaceFileW that TAtomicFile::Replace
// calls. Its rarer failures (a file left under the backup name) cannot be
// caused on demand, so tests act them out with a fake.
#pragma once

#include <windows.h>

#include <functional>

namespace vireloc::common {

// ReplaceFileW's own signature.
using TReplaceFileFunction = std::function<BOOL(LPCWSTR Replaced, LPCWSTR Replacement, LPCWSTR Backup, DWORD Flags,
                                                LPVOID Exclude, LPVOID Reserved)>;

// Makes Replace the function every later replacement calls (empty: the
// system's ReplaceFileW again). Only while no replacement runs.
void SetReplaceFileFunction(TReplaceFileFunction Replace);

} // namespace vireloc::common
