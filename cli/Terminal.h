// The process's own console, as the terminal command needs it: the arguments
// in UTF-8, the standard streams ready for UTF-8 text, and which of them are
// terminals (the default format, progress and the mechanism line). The
// platform's file in cli/linux/ or cli/windows/.
#pragma once

#include "ScanOptions.h"

#include <string>
#include <vector>

namespace vireloc::cli {

struct TTerminal {
  std::vector<std::string> Args; // after the program's name, UTF-8
  bool OutIsTerminal = false;
  bool ErrIsTerminal = false; // and it understands the progress line's escape sequences
  ESystem System = ESystem::Linux; // whose command-line conventions
};

// Called once, first thing in main. Linux: the arguments as given (the
// locale's bytes, UTF-8 on Debian) and isatty. Windows: the wide command line
// converted to UTF-8, the console's output code page set to UTF-8 (and given
// back at exit), escape sequences turned on for a console standard error,
// standard output in binary mode so that the formats' bytes (CSV's CRLF) are
// written as they are.
TTerminal OpenTerminal(int argc, char** argv);

} // namespace vireloc::cli
