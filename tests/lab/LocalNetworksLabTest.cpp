// The local network list against `ip -4 addr`, in a private namespace whose
// interface holds labelled addresses. The links stay down: nothing is sent.
#include "platform/LocalNetworks.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vireloc::platform;

namespace {

// "address/prefix" of every line of `ip -o -4 addr`, in its order.
std::vector<std::string> IpAddrOrder()
{
  std::vector<std::string> Out;
  FILE* Pipe = popen("ip -o -4 addr show | awk '{ print $4 }'", "r");
  if (!Pipe)
    return Out;
  char Line[128];
  while (std::fgets(Line, sizeof Line, Pipe))
    Out.emplace_back(Line, std::string(Line).find('\n'));
  pclose(Pipe);
  return Out;
}

int PrefixOf(const std::string& Mask)
{
  unsigned A = 0, B = 0, C = 0, D = 0;
  std::sscanf(Mask.c_str(), "%u.%u.%u.%u", &A, &B, &C, &D);
  return __builtin_popcount((A << 24) | (B << 16) | (C << 8) | D);
}

// In the child: the number of differences, each said on standard error.
int LabelledAddressesKeepTheirInterfacesOrder()
{
  if (std::system("ip link add vln0 type veth peer name vln1 && ip addr add 10.1.1.1/24 dev vln0 && "
                  "ip addr add 10.1.2.1/24 dev vln0 label vln0:1 && ip addr add 10.1.3.1/24 dev vln0 && "
                  "ip addr add 10.1.4.1/24 dev vln1 && ip addr add 10.1.5.1/16 dev vln0 label vln0:2") != 0)
    return 50;
  const auto List = ListLocalAdapters();
  if (!List)
    return 51;
  std::vector<std::string> Ours;
  std::string Vln0;
  for (const TLocalAdapter& A : *List)
    for (const TLocalAddress& E : A.Addresses) {
      Ours.push_back(E.Address + "/" + std::to_string(PrefixOf(E.Mask)));
      if (A.Name == "vln0")
        Vln0 += E.Address + " ";
    }
  int Failures = 0;
  const auto Ip = IpAddrOrder();
  if (Ours != Ip) {
    std::fprintf(stderr, "list:");
    for (const auto& S : Ours)
      std::fprintf(stderr, " %s", S.c_str());
    std::fprintf(stderr, "\nip -4 addr:");
    for (const auto& S : Ip)
      std::fprintf(stderr, " %s", S.c_str());
    std::fprintf(stderr, "\n");
    ++Failures;
  }
  if (Vln0 != "10.1.1.1 10.1.2.1 10.1.3.1 10.1.5.1 ") {
    std::fprintf(stderr, "vln0's addresses: %s\n", Vln0.c_str());
    ++Failures;
  }
  return Failures;
}

TEST(LocalNetworksLabTest, LabelledAddressesStayWithTheirInterfaceInTheSystemsOrder)
{
  const pid_t Child = fork();
  if (Child == 0) {
    if (unshare(CLONE_NEWNET) != 0)
      _exit(100);
    _exit(LabelledAddressesKeepTheirInterfacesOrder());
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

} // namespace
