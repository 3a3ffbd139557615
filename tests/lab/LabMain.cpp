// The main of every lab test program (the engine's and the window's): lab
// tests send ARP requests and DNS queries, so they run only inside the lab's
// scanner namespace (through run-in-lab.sh), and refuse to start anywhere else.
#include "LabTruth.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  if (!vireloc::lab::InsideScannerNamespace()) {
    std::fprintf(stderr, "REFUSED: lab tests run only inside the vlab-scan network namespace "
                         "(use tests/lab/run-in-lab.sh); nothing was sent.\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
