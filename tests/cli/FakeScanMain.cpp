// The terminal command on the fake network of CliFakeNetwork.h, for the test
// that reads its CSV and JSON with Python's own parsers (check-formats.py).
#include "CliFakeNetwork.h"

#include <iostream>

int main(int argc, char** argv)
{
  vireloc::cli::InstallCliFakeNetwork();
  const auto Run = vireloc::cli::RunOnFakeNetwork({argv + 1, argv + argc});
  std::cout << Run.Out;
  std::cerr << Run.Err;
  return Run.Status;
}
