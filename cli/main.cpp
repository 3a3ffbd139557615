// vireloc-scan: the terminal command (ScanCommand.h). Holds no privilege of its
// own: ARP on the wire goes through the installed helper, as in the window.
#include "ScanCommand.h"
#include "platform/LocalNetworks.h"

#include <unistd.h>

#include <clocale>
#include <iostream>

int main(int argc, char** argv)
{
  std::setlocale(LC_ALL, ""); // the user's locale for the C library; the texts are UTF-8
  std::ios::sync_with_stdio(false);
  vireloc::cli::TScanConsole Console(std::cout, std::cerr);
  Console.OutIsTerminal = isatty(STDOUT_FILENO) == 1;
  Console.ErrIsTerminal = isatty(STDERR_FILENO) == 1;
  Console.Adapters = vireloc::platform::ListLocalAdapters;
  Console.HelperPath = VIRELOC_ARP_HELPER_PATH;
  const std::vector<std::string> Args(argv + 1, argv + argc);
  return vireloc::cli::RunScanCommand(Args, Console);
}
