// The kept classification answers as the per-address kernel query does, on
// the lab scanner's own tables and in a private namespace whose tables change
// under it. Classifying sends nothing on any link.
#include "LabTruth.h"
#include "platform/linux/ArpRoute.h"
#include "platform/linux/ArpRouteCache.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace vireloc;
using namespace vireloc::platform;
using namespace vireloc::lab;

namespace {

TIPv4 IP(const char* Text) { return *ParseIPv4(Text); }

// Empty when both classifications agree on Address, else what differs.
std::string Disagreement(TArpRouteCache& Cache, TIPv4 Address)
{
  const TArpRoute Old = ClassifyArpAddress(Address);
  const TArpRoute New = Cache.Classify(Address);
  const bool Same = Old.Kind == New.Kind && (Old.Kind != TArpRoute::Own || Old.OwnMac == New.OwnMac) &&
                    (Old.Kind != TArpRoute::OnLink ||
                     (Old.Target.IfIndex == New.Target.IfIndex && Old.Target.Address == New.Target.Address &&
                      Old.Target.Source == New.Target.Source && Old.Target.SourceMac == New.Target.SourceMac));
  if (Same)
    return {};
  return ShortIPToString(Address) + ": per address " + std::to_string(Old.Kind) + ", kept " + std::to_string(New.Kind);
}

TEST(RouteCacheLabTest, AgreesWithTheKernelQueryOnTheLabsAddresses)
{
  TArpRouteCache Cache;
  std::vector<TIPv4> Cases = {
      IP("0.0.0.0"),
      IP("0.1.2.3"),
      IP("127.0.0.1"),
      IP("127.0.0.5"),
      IP("127.255.255.255"),
      IP("224.0.0.1"),
      IP("239.255.255.250"),
      IP("240.0.0.1"),
      IP("255.255.255.255"),
      IP("203.0.113.7"),
      IP("203.0.113.200"),
      IP("8.8.8.8"),
      IP("10.77.15.250"),
      IP("10.77.0.5"),
      IP("10.77.15.255"),
      IP("10.77.16.1"),
      IP("10.76.255.255"),
      Lab().Address("OFFLINK_IP"),
      Lab().Address("SCANNER_IP"),
  };
  // The whole small lab, its network and broadcast addresses included.
  for (TIPv4 A = IP("192.168.0.0"); A <= IP("192.168.0.255"); ++A)
    Cases.push_back(A);
  int Kinds[3] = {};
  for (const TIPv4 A : Cases) {
    EXPECT_EQ(Disagreement(Cache, A), "");
    ++Kinds[Cache.Classify(A).Kind];
  }
  // Every kind met: off-link, loopback and the rest; the scanner's own; the small lab on its link.
  EXPECT_GT(Kinds[TArpRoute::Unreachable], 0);
  EXPECT_GE(Kinds[TArpRoute::Own], 2);
  EXPECT_GE(Kinds[TArpRoute::OnLink], 250);
}

// Runs Body in a child process inside a new, empty network namespace; the
// child's exit code is the number of failures.
int InPrivateNamespace(int (*Body)())
{
  const pid_t Child = fork();
  if (Child == 0) {
    if (unshare(CLONE_NEWNET) != 0)
      _exit(100);
    _exit(Body());
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 101;
}

int NoRouteThenAnAddressAppears()
{
  int Failures = 0;
  TArpRouteCache Cache;
  const auto Check = [&](const char* Text, TArpRoute::EKind Kind) {
    const std::string D = Disagreement(Cache, IP(Text));
    const bool Ok = D.empty() && Cache.Classify(IP(Text)).Kind == Kind;
    if (!Ok)
      std::fprintf(stderr, "%s: %s (wanted kind %d)\n", Text, D.c_str(), Kind);
    Failures += Ok ? 0 : 1;
  };
  // No route at all: every address gives none.
  for (const char* A : {"10.9.0.1", "10.9.0.7", "127.0.0.1", "203.0.113.7"})
    Check(A, TArpRoute::Unreachable);
  // A link and an address appear: the kept cells follow the announcement.
  if (std::system("ip link add vrc0 type veth peer name vrc1 && ip addr add 10.9.0.1/24 dev vrc0 && "
                  "ip link set vrc1 up && ip link set vrc0 up") != 0)
    return 50;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Check("10.9.0.1", TArpRoute::Own);
  Check("10.9.0.7", TArpRoute::OnLink);
  Check("10.9.0.255", TArpRoute::Unreachable); // the link's broadcast
  Check("203.0.113.7", TArpRoute::Unreachable);
  if (std::system("ip route add 203.0.113.0/24 via 10.9.0.2 && ip route add unreachable 10.9.0.128/25") != 0)
    return 51;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Check("203.0.113.7", TArpRoute::Unreachable); // via a gateway
  Check("10.9.0.7", TArpRoute::OnLink);
  Check("10.9.0.130", TArpRoute::Unreachable); // an unreachable route inside the link's subnet
  if (std::system("ip link set vrc0 down") != 0)
    return 52;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Check("10.9.0.7", TArpRoute::Unreachable);
  return Failures;
}

TEST(RouteCacheLabTest, FollowsTheKernelsTablesAsTheyChange)
{
  EXPECT_EQ(InPrivateNamespace(NoRouteThenAnAddressAppears), 0);
}

} // namespace
