#include "Terminal.h"

#include <unistd.h>

#include <clocale>

namespace vireloc::cli {

TTerminal OpenTerminal(int argc, char** argv)
{
  std::setlocale(LC_ALL, ""); // the user's locale for the C library; the texts are UTF-8
  TTerminal T;
  T.Args.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int I = 1; I < argc; ++I)
    T.Args.emplace_back(argv[I]);
  T.OutIsTerminal = isatty(STDOUT_FILENO) == 1;
  T.ErrIsTerminal = isatty(STDERR_FILENO) == 1;
  return T;
}

} // namespace vireloc::cli
