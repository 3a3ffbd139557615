#include "Terminal.h"

#include <unistd.h>

#include <clocale>

namespace vireloc::cli {

TTerminal OpenTerminal(int argc, char** argv)
{
  std::setlocale(LC_ALL, ""); // the user's locale for the C library; the texts are UTF-8
  TTerminal T;
  T.Args.assign(argv + 1, argv + argc);
  T.OutIsTerminal = isatty(STDOUT_FILENO) == 1;
  T.ErrIsTerminal = isatty(STDERR_FILENO) == 1;
  return T;
}

} // namespace vireloc::cli
