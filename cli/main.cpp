// vireloc-scan: the terminal command (ScanCommand.h). Holds no privilege of its
// own: on Linux ARP on the wire goes through the installed helper, as in the window.
#include "ScanCommand.h"
#include "Terminal.h"
#include "platform/LocalNetworks.h"

#include <iostream>

int main(int argc, char** argv)
{
  const vireloc::cli::TTerminal Terminal = vireloc::cli::OpenTerminal(argc, argv);
  std::ios::sync_with_stdio(false);
  vireloc::cli::TScanConsole Console(std::cout, std::cerr);
  Console.OutIsTerminal = Terminal.OutIsTerminal;
  Console.ErrIsTerminal = Terminal.ErrIsTerminal;
  Console.System = Terminal.System;
  Console.Adapters = vireloc::platform::ListLocalAdapters;
  Console.HelperPath = VIRELOC_ARP_HELPER_PATH;
  return vireloc::cli::RunScanCommand(Terminal.Args, Console);
}
