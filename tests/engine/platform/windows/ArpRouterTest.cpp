// The Windows router over tables and a clock of the test's own: which route
// reaches an address, the host's own addresses, and when the tables are read.
#include "platform/windows/ArpRouter.h"

#include <gtest/gtest.h>

using namespace vireloc;
using namespace vireloc::platform;
using namespace std::chrono_literals;

namespace {

TIPv4 IP(const char* Text) { return *ParseIPv4(Text); }

const TMacBytes OwnMac{0x02, 0x56, 0x4C, 0x00, 0x00, 0xC8};

TWindowsRoutes Tables()
{
  TWindowsRoutes T;
  T.Own[IP("192.168.1.200")] = OwnMac;
  T.Routes = {
      {IP("0.0.0.0"), IP("0.0.0.0"), 25, 4, false}, // the default route, through a gateway
      {IP("192.168.1.0"), IP("255.255.255.0"), 10, 4, true},
      {IP("192.168.1.128"), IP("255.255.255.128"), 50, 7, true}, // longer: wins whatever its metric
      {IP("10.8.0.0"), IP("255.255.0.0"), 30, 5, true},
      {IP("10.8.0.0"), IP("255.255.0.0"), 20, 6, true}, // same prefix, lower metric: wins
      {IP("10.9.0.0"), IP("255.255.0.0"), 5, 5, false}, // through a gateway
      {IP("127.0.0.0"), IP("255.0.0.0"), 1, 1, true},
  };
  return T;
}

TEST(ArpRouterTest, TheBestDirectRouteDecidesWhereAnAddressIsAsked)
{
  struct TCase {
    const char* Address;
    TArpRoute::EKind Kind;
    int IfIndex; // OnLink
  };
  const TCase Cases[] = {
      {"192.168.1.5", TArpRoute::OnLink, 4},      {"192.168.1.130", TArpRoute::OnLink, 7},
      {"10.8.3.4", TArpRoute::OnLink, 6},         {"10.9.0.1", TArpRoute::Unreachable, 0},
      {"203.0.113.7", TArpRoute::Unreachable, 0}, {"127.0.0.1", TArpRoute::Unreachable, 0},
      {"192.168.1.200", TArpRoute::Own, 0},
  };
  TWindowsArpRouter Router(Tables, [] { return TWindowsArpRouter::TClock::time_point{}; });
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Address);
    const TArpRoute R = Router.Classify(IP(C.Address));
    EXPECT_EQ(R.Kind, C.Kind);
    if (C.Kind == TArpRoute::OnLink) {
      EXPECT_EQ(R.Target.IfIndex, C.IfIndex);
      EXPECT_EQ(R.Target.Address, IP(C.Address));
    }
    if (C.Kind == TArpRoute::Own) {
      EXPECT_EQ(R.OwnMac, OwnMac);
    }
  }
}

TEST(ArpRouterTest, TheTablesAreReadOnceAndAgainAfterTheirInterval)
{
  int Reads = 0;
  auto Now = TWindowsArpRouter::TClock::time_point{} + 1h;
  TWindowsRoutes Shown = Tables();
  TWindowsArpRouter Router(
      [&] {
        ++Reads;
        return Shown;
      },
      [&] { return Now; });
  EXPECT_EQ(Router.Classify(IP("192.168.1.5")).Kind, TArpRoute::OnLink);
  Shown.Routes.clear(); // the link went away
  Now += TWindowsArpRouter::ReadInterval;
  EXPECT_EQ(Router.Classify(IP("192.168.1.5")).Kind, TArpRoute::OnLink);
  EXPECT_EQ(Reads, 1);
  Now += 1ms;
  EXPECT_EQ(Router.Classify(IP("192.168.1.5")).Kind, TArpRoute::Unreachable);
  EXPECT_EQ(Reads, 2);
}

} // namespace
