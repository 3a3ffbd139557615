#include "platform/linux/AdapterList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Found by argument-dependent lookup, from the vectors' comparison and GoogleTest's printing.
namespace vireloc::platform {
bool operator==(const TLocalAddress& A, const TLocalAddress& B) { return A.Address == B.Address && A.Mask == B.Mask; }
bool operator==(const TLocalAdapter& A, const TLocalAdapter& B)
{
  return A.Name == B.Name && A.Addresses == B.Addresses;
}
void PrintTo(const TLocalAdapter& A, std::ostream* Out)
{
  *Out << A.Name << ":";
  for (const auto& E : A.Addresses)
    *Out << " " << E.Address << "/" << E.Mask;
}
} // namespace vireloc::platform

using namespace vireloc;
using namespace vireloc::platform;

namespace {

TInterfaceAddressEntry E(int IfIndex, const char* Address, int Prefix)
{
  return {IfIndex, *ParseIPv4(Address), Prefix, 0};
}

std::string Named(int IfIndex) { return IfIndex == 9 ? "" : "if" + std::to_string(IfIndex); }

// One adapter per interface index, in the order first met, whatever the
// order of the entries after it; each address with its mask in dump order.
TEST(LinuxLocalNetworks, AddressesGroupByInterfaceIndexInTheKernelsOrder)
{
  const std::vector<TInterfaceAddressEntry> Dump = {
      E(3, "10.1.1.1", 24), E(3, "10.1.2.1", 24),    E(1, "127.0.0.1", 8), E(3, "10.1.3.1", 20),
      E(4, "10.1.4.1", 32), E(9, "192.168.7.1", 31), E(3, "0.0.0.0", 0),
  };
  const std::vector<TLocalAdapter> Expected = {
      {"if3",
       {{"10.1.1.1", "255.255.255.0"},
        {"10.1.2.1", "255.255.255.0"},
        {"10.1.3.1", "255.255.240.0"},
        {"0.0.0.0", "0.0.0.0"}}},
      {"if1", {{"127.0.0.1", "255.0.0.0"}}},
      {"if4", {{"10.1.4.1", "255.255.255.255"}}},
      {"", {{"192.168.7.1", "255.255.255.254"}}}, // an interface gone since the dump
  };
  EXPECT_EQ(AdaptersFrom(Dump, Named), Expected);
  EXPECT_TRUE(AdaptersFrom({}, Named).empty());
}

// The machine's own list: loopback is there, with its mask.
TEST(LinuxLocalNetworks, TheSystemListHoldsLoopback)
{
  const auto List = ListLocalAdapters();
  ASSERT_TRUE(List.has_value());
  bool Loopback = false;
  for (const TLocalAdapter& A : *List) {
    EXPECT_FALSE(A.Addresses.empty()) << A.Name;
    for (const TLocalAddress& Entry : A.Addresses)
      Loopback = Loopback || (A.Name == "lo" && Entry.Address == "127.0.0.1" && Entry.Mask == "255.0.0.0");
  }
  EXPECT_TRUE(Loopback);
}

} // namespace
