#include "ProcessEnd.h"

#include <windows.h>

#include <cstdlib>

namespace vireloc::common {

void EndProcessAtOnce(int Code)
{
  // ExitProcess (under _Exit) ends the other threads wherever they are, then
  // runs every DLL's detach code, which can deadlock on a lock one of them
  // held (the heap, the loader, Winsock inside a name lookup). Terminating
  // runs no DLL code.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Code));
  std::_Exit(Code);
}

} // namespace vireloc::common
