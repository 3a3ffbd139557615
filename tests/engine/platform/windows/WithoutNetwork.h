// Whether this test process runs without a network, for the tests of the
// system's own lookups: under Wine, the Linux network namespace's interface
// list read through the Z: drive holds only loopback, so no lookup can leave
// the machine.
#pragma once

#include <fstream>
#include <string>

namespace vireloc::testsupport {

inline bool WithoutNetwork()
{
  std::ifstream Dev("Z:\\proc\\self\\net\\dev");
  if (!Dev)
    return false;
  std::string Line;
  int Interfaces = 0;
  bool OnlyLoopback = true;
  for (int N = 0; std::getline(Dev, Line); ++N) {
    const auto Colon = Line.find(':');
    if (N < 2 || Colon == std::string::npos) // two header lines
      continue;
    const auto Start = Line.find_first_not_of(' ');
    ++Interfaces;
    OnlyLoopback = OnlyLoopback && Line.substr(Start, Colon - Start) == "lo";
  }
  return Interfaces > 0 && OnlyLoopback;
}

} // namespace vireloc::testsupport
