#include "Terminal.h"

#include "windows/WideText.h"

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace vireloc::cli {
namespace {

UINT SavedOutputPage = 0;

void GiveBackOutputPage() { SetConsoleOutputCP(SavedOutputPage); }

// A console, not a file, pipe or NUL (which _isatty also takes for a terminal).
bool IsConsole(DWORD Which, DWORD* Mode)
{
  const HANDLE H = GetStdHandle(Which);
  return H != INVALID_HANDLE_VALUE && H != nullptr && GetConsoleMode(H, Mode) != 0;
}

} // namespace

TTerminal OpenTerminal(int argc, char** argv)
{
  TTerminal T;
  T.System = ESystem::Windows;
  int Count = 0;
  if (LPWSTR* Wide = CommandLineToArgvW(GetCommandLineW(), &Count)) {
    for (int I = 1; I < Count; ++I)
      T.Args.push_back(common::Utf8FromWide(Wide[I], common::EBadUtf16::Replace).value_or(std::string()));
    LocalFree(Wide);
  } else {
    T.Args.assign(argv + 1, argv + argc);
  }
  DWORD Mode = 0;
  T.OutIsTerminal = IsConsole(STD_OUTPUT_HANDLE, &Mode);
  if (IsConsole(STD_ERROR_HANDLE, &Mode))
    T.ErrIsTerminal = SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  if (T.OutIsTerminal || T.ErrIsTerminal) {
    SavedOutputPage = GetConsoleOutputCP();
    if (SavedOutputPage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
      std::atexit(GiveBackOutputPage);
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return T;
}

} // namespace vireloc::cli
