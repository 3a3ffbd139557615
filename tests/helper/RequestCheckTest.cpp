#include "RequestCheck.h"

#include <net/if.h>
#include <net/if_arp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vireloc;

using namespace vireloc::helper;
using vireloc::platform::EHelperRefusal;

namespace {

TIPv4 Ip(const char* Text) { return *ParseIPv4(Text); }

const std::vector<std::uint8_t> Mac{0x02, 0x56, 0x4C, 0xFF, 0x00, 0xC8};
const TMacBytes MacBytes{0x02, 0x56, 0x4C, 0xFF, 0x00, 0xC8};
const TMacBytes LargeLabMac{0x02, 0x56, 0x4C, 0xFF, 0x0F, 0xFA};
constexpr unsigned Up = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST;

TEST(RequestCheckTest, SubnetHostsLeaveOutNetworkAndBroadcastExceptOnASlash31)
{
  struct TCase {
    const char* Own;
    int Prefix;
    const char* Target;
    bool Host;
  };
  const std::vector<TCase> Cases = {
      {"192.168.0.200", 24, "192.168.0.1", true},
      {"192.168.0.200", 24, "192.168.0.254", true},
      {"192.168.0.200", 24, "192.168.0.0", false}, // network
      {"192.168.0.200", 24, "192.168.0.255", false}, // broadcast
      {"192.168.0.200", 24, "192.168.1.1", false},
      {"192.168.0.200", 24, "203.0.113.7", false},
      {"10.77.15.250", 20, "10.77.0.1", true},
      {"10.77.15.250", 20, "10.77.15.254", true},
      {"10.77.15.250", 20, "10.77.15.255", false},
      {"10.77.15.250", 20, "10.77.16.1", false},
      {"10.0.0.5", 30, "10.0.0.6", true},
      {"10.0.0.5", 30, "10.0.0.7", false},
      {"10.0.0.0", 31, "10.0.0.1", true}, // RFC 3021: both addresses are hosts
      {"10.0.0.1", 31, "10.0.0.0", true},
      {"10.0.0.1", 31, "10.0.0.2", false},
      {"10.0.0.1", 32, "10.0.0.1", false}, // no subnet at all
      {"10.0.0.1", 0, "10.0.0.2", false},
      {"10.0.0.1", 1, "100.0.0.2", true},
      {"10.0.0.1", 1, "128.0.0.2", false},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(IsHostOfSubnet({Ip(C.Own), C.Prefix}, Ip(C.Target)), C.Host)
        << C.Own << "/" << C.Prefix << " " << C.Target;
}

class RequestCheckTableTest : public ::testing::Test {
protected:
  // lo; the small lab's link with a secondary address and a broadcast address configured inside its prefix;
  // the large lab's link; and links that are unusable each for one reason.
  std::vector<TInterfaceState> Interfaces = {
      {1, IFF_UP | IFF_LOOPBACK | IFF_RUNNING, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0}, {{Ip("127.0.0.1"), 8}}},
      {4,
       Up,
       ARPHRD_ETHER,
       Mac,
       {{Ip("192.168.0.200"), 24, Ip("192.168.0.128")},
        {Ip("192.168.0.201"), 24},
        {Ip("172.16.9.1"), 16},
        {Ip("10.84.0.1"), 24}}},
      {5, Up, ARPHRD_ETHER, {0x02, 0x56, 0x4C, 0xFF, 0x0F, 0xFA}, {{Ip("10.77.15.250"), 20}}},
      // An address with a peer (10.82.0.1 peer 10.83.0.0/24): the kernel's route connects the peer's prefix alone.
      {12, Up, ARPHRD_ETHER, Mac, {{Ip("10.82.0.1"), 24}}},
      {6, IFF_BROADCAST | IFF_MULTICAST, ARPHRD_ETHER, Mac, {{Ip("10.1.0.1"), 24}}}, // down
      {7, Up | IFF_NOARP, ARPHRD_ETHER, Mac, {{Ip("10.2.0.1"), 24}}},
      {8, IFF_UP | IFF_POINTOPOINT | IFF_NOARP, ARPHRD_NONE, {}, {{Ip("10.3.0.1"), 24}}}, // a tunnel
      {9, Up, ARPHRD_INFINIBAND, std::vector<std::uint8_t>(20, 1), {{Ip("10.4.0.1"), 24}}},
      {10, Up, ARPHRD_ETHER, {0, 0, 0, 0, 0, 0}, {{Ip("10.5.0.1"), 24}}}, // no hardware address
      {11, Up, ARPHRD_ETHER, {0x01, 0, 0x5E, 0, 0, 1}, {{Ip("10.6.0.1"), 24}}}, // a group address
  };
  // The connected routes that the kernel's lookup selects from (the longest prefix that holds the target).
  std::vector<TConnectedRoute> Routes = {
      {4, Ip("192.168.0.0"), 24, Ip("192.168.0.200")},
      {4, Ip("172.16.0.0"), 16, Ip("172.16.9.1")},
      {4, Ip("10.85.0.0"), 24, 0}, // added by hand, without a source
      {4, Ip("10.86.0.9"), 32, Ip("192.168.0.201")}, // one host, from the secondary address
      {5, Ip("10.77.0.0"), 20, Ip("10.77.15.250")},
      {5, Ip("172.16.77.0"), 24, Ip("10.77.15.250")}, // a part of link 4's prefix routed out of link 5
      {12, Ip("10.83.0.0"), 24, Ip("10.82.0.1")},
      {6, Ip("10.1.0.0"), 24, 0},
      {7, Ip("10.2.0.0"), 24, 0},
      {8, Ip("10.3.0.0"), 24, 0},
      {9, Ip("10.4.0.0"), 24, 0},
      {10, Ip("10.5.0.0"), 24, 0},
      {11, Ip("10.6.0.0"), 24, 0},
  };
  std::optional<TConnectedRoute> Lookup(TIPv4 Target) const
  {
    std::optional<TConnectedRoute> Best;
    for (const auto& R : Routes) {
      const TIPv4 Mask = R.PrefixLength == 0 ? 0 : ~TIPv4{0} << (32 - R.PrefixLength);
      if ((Target & Mask) == R.Prefix && (!Best || R.PrefixLength > Best->PrefixLength))
        Best = R;
    }
    return Best;
  }
};

TEST_F(RequestCheckTableTest, ARequestGoesOnlyFromTheInterfacesOwnAddressToAHostOfItsSubnets)
{
  struct TCase {
    int IfIndex;
    const char* Target;
    std::variant<const char*, EHelperRefusal> Expected; // the source address, or the refusal
  };
  const std::vector<TCase> Cases = {
      {4, "192.168.0.1", "192.168.0.200"}, // the primary address of the subnet, not the secondary
      {4, "192.168.0.253", "192.168.0.200"},
      {4, "172.16.200.3", "172.16.9.1"}, // another subnet of the same link, its own address
      {5, "10.77.0.1", "10.77.15.250"},
      {4, "10.85.0.3", "192.168.0.200"}, // a route without source: the first address
      {4, "10.86.0.9", "192.168.0.201"},
      {4, "10.86.0.8", EHelperRefusal::TargetNotAllowed},
      {4, "10.84.0.7", EHelperRefusal::TargetNotAllowed}, // 10.84.0.1/24 noprefixroute: no route, not connected
      {12, "10.83.0.7", "10.82.0.1"},
      {12, "10.82.0.7", EHelperRefusal::TargetNotAllowed}, // the local address's prefix is not connected
      {4, "203.0.113.7", EHelperRefusal::TargetNotAllowed}, // off-link
      {4, "10.77.0.1", EHelperRefusal::TargetNotAllowed}, // connected, but on another interface
      {5, "192.168.0.1", EHelperRefusal::TargetNotAllowed},
      {4, "172.16.77.3", EHelperRefusal::TargetNotAllowed}, // in link 4's prefix, but routed out of link 5
      {5, "172.16.77.3", "10.77.15.250"},
      {4, "192.168.0.128", EHelperRefusal::TargetNotAllowed}, // a broadcast address configured inside the prefix
      {4, "192.168.0.127", "192.168.0.200"},
      {4, "192.168.0.0", EHelperRefusal::TargetNotAllowed},
      {4, "192.168.0.255", EHelperRefusal::TargetNotAllowed},
      {4, "192.168.0.200", EHelperRefusal::TargetNotAllowed}, // our own addresses
      {4, "192.168.0.201", EHelperRefusal::TargetNotAllowed},
      {4, "255.255.255.255", EHelperRefusal::TargetNotAllowed},
      {4, "224.0.0.1", EHelperRefusal::TargetNotAllowed},
      {4, "0.0.0.0", EHelperRefusal::TargetNotAllowed},
      {99, "192.168.0.1", EHelperRefusal::UnknownInterface},
      {0, "192.168.0.1", EHelperRefusal::UnknownInterface},
      {1, "127.0.0.2", EHelperRefusal::InterfaceUnusable}, // loopback
      {6, "10.1.0.2", EHelperRefusal::InterfaceUnusable}, // down
      {7, "10.2.0.2", EHelperRefusal::InterfaceUnusable}, // no ARP
      {8, "10.3.0.2", EHelperRefusal::InterfaceUnusable}, // not Ethernet
      {9, "10.4.0.2", EHelperRefusal::InterfaceUnusable},
      {10, "10.5.0.2", EHelperRefusal::InterfaceUnusable},
      {11, "10.6.0.2", EHelperRefusal::InterfaceUnusable},
  };
  for (const TCase& C : Cases) {
    const auto Result = CheckRequest(Interfaces, {C.IfIndex, Ip(C.Target)}, Lookup(Ip(C.Target)));
    const std::string What = std::to_string(C.IfIndex) + " " + C.Target;
    if (const auto* Source = std::get_if<const char*>(&C.Expected)) {
      ASSERT_TRUE(std::holds_alternative<TSendPlan>(Result)) << What;
      const auto& Plan = std::get<TSendPlan>(Result);
      EXPECT_EQ(Plan.Source, Ip(*Source)) << What;
      EXPECT_EQ(Plan.Target, Ip(C.Target)) << What;
      EXPECT_EQ(Plan.IfIndex, C.IfIndex) << What;
      EXPECT_EQ(Plan.SourceMac, C.IfIndex == 5 ? LargeLabMac : MacBytes) << What;
    } else {
      ASSERT_TRUE(std::holds_alternative<EHelperRefusal>(Result)) << What;
      EXPECT_EQ(std::get<EHelperRefusal>(Result), std::get<EHelperRefusal>(C.Expected)) << What;
    }
  }
}

TEST_F(RequestCheckTableTest, NoTablesRefuseEverything)
{
  EXPECT_EQ(std::get<EHelperRefusal>(CheckRequest({}, {4, Ip("192.168.0.1")}, Lookup(Ip("192.168.0.1")))),
            EHelperRefusal::UnknownInterface);
  // Nor does an interface's own prefix without the kernel's route to the target.
  EXPECT_EQ(std::get<EHelperRefusal>(CheckRequest(Interfaces, {4, Ip("192.168.0.1")}, std::nullopt)),
            EHelperRefusal::TargetNotAllowed);
}

} // namespace
