// The two host probes against the lab's real hosts and DNS server, with each
// ARP mechanism on its own.
#include "HostProbes.h"
#include "LabMechanism.h"
#include "LabTruth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace vireloc;

using namespace vireloc::lab;

namespace {

class ProbeLabTest : public ::testing::TestWithParam<EMechanism> {
protected:
  void SetUp() override { Counter = InstallMechanism(GetParam()); }
  TCountingMechanism* Counter = nullptr;
};

TEST_P(ProbeLabTest, LiveHostsGiveTheirExactMacAndName)
{
  int Checked = 0;
  for (const auto& [Address, Truth] : Lab().Small) {
    if (Truth.Role != "host" && Truth.Role != "slow")
      continue;
    const std::string Text = ShortIPToString(Address);
    EXPECT_EQ(MacFromIP(Text), Truth.Mac) << Text << " (" << Truth.Role << ")";
    EXPECT_EQ(IPAddrToName(Text), Truth.Name) << Text;
    ++Checked;
  }
  EXPECT_GE(Checked, 40);
}

// The address claimed by two hosts gives the first answer's MAC, and the
// service keeps the late claimant's; the proxy's three addresses give its MAC.
TEST_P(ProbeLabTest, ConflictsKeepTheFirstMacAndRecordTheOther)
{
  platform::ArpService().ForgetAnswers();
  const TIPv4 Conflict = Lab().Address("CONFLICT_IP");
  EXPECT_EQ(MacFromIP(ShortIPToString(Conflict)), Lab().Value("CONFLICT_MAC"));
  std::string Proxies = Lab().Value("PROXY_IPS") + ",";
  std::string FirstProxy;
  for (std::size_t Comma; (Comma = Proxies.find(',')) != std::string::npos; Proxies.erase(0, Comma + 1)) {
    const std::string Proxy = Proxies.substr(0, Comma);
    FirstProxy = FirstProxy.empty() ? Proxy : FirstProxy;
    EXPECT_EQ(MacFromIP(Proxy), Lab().Value("PROXY_MAC")) << Proxy;
  }
  if (GetParam() == EMechanism::Neighbour)
    GTEST_SKIP() << "the kernel ignores a second answer within its locktime (1 s); the claimant answers after 150 ms";
  std::vector<TMacBytes> Others;
  for (int I = 0; I < 40 && Others.empty(); ++I) { // the claimant answers 150 ms after the first
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    Others = platform::ArpService().OtherMacs(Conflict);
  }
  ASSERT_EQ(Others.size(), 1u);
  EXPECT_EQ(MacBytesToString(Others.front()), Lab().Value("CONFLICT_OTHER_MAC"));
  EXPECT_TRUE(platform::ArpService().OtherMacs(*ParseIPv4(FirstProxy)).empty());
}

TEST_P(ProbeLabTest, SilentAddressesGiveTheEmptyText)
{
  std::vector<TIPv4> Silent;
  for (const auto& [Address, Truth] : Lab().Small)
    if (Truth.Role == "silent")
      Silent.push_back(Address);
  const TIPv4 Net = Lab().Address("SMALL_NET");
  for (TIPv4 Host : {2u, 3u, 150u, 253u}) // unlisted, so silent as well
    if (Lab().Small.count(Net + Host) == 0)
      Silent.push_back(Net + Host);
  ASSERT_GE(Silent.size(), 5u);

  // Asked all at once, as scan threads would; each is declared silent by the mechanism's own deadline.
  const auto Start = std::chrono::steady_clock::now();
  std::vector<std::future<std::string>> Answers;
  for (TIPv4 A : Silent)
    Answers.push_back(std::async(std::launch::async, [A] { return MacFromIP(ShortIPToString(A)); }));
  for (std::size_t I = 0; I < Silent.size(); ++I)
    EXPECT_EQ(Answers[I].get(), "") << ShortIPToString(Silent[I]);
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
  RecordProperty("silent_ms", static_cast<int>(Took.count()));
  EXPECT_EQ(Counter->Asked.load(), static_cast<int>(Silent.size())); // every one went to the wire
}

TEST_P(ProbeLabTest, OwnAddressGivesOwnMacWithoutAsking)
{
  EXPECT_EQ(MacFromIP(Lab().Value("SCANNER_IP")), Lab().Value("SCANNER_MAC"));
  EXPECT_EQ(MacFromIP(Lab().Value("LARGE_SCANNER_IP")), Lab().Value("LARGE_SCANNER_MAC"));
  EXPECT_EQ(Counter->Asked.load(), 0);
}

TEST_P(ProbeLabTest, AddressesOffTheLinkGiveTheEmptyTextWithoutAsking)
{
  for (const char* Text : {"203.0.113.7", "192.168.0.255", "127.0.0.1", "224.0.0.1", "255.255.255.255"})
    EXPECT_EQ(MacFromIP(Text), "") << Text;
  EXPECT_EQ(MacFromIP(Lab().Value("OFFLINK_IP")), "");
  EXPECT_EQ(Counter->Asked.load(), 0);
}

TEST_P(ProbeLabTest, LossyHostIsFoundDespiteLostRequests)
{
  // Each probe sends up to three requests; a host losing one in ten is missed by
  // one probe in a thousand. Only an exact MAC is accepted when one comes back.
  const std::string Text = Lab().Value("LOSSY_IP");
  const std::string Expected = Lab().Small.at(*ParseIPv4(Text)).Mac;
  int Found = 0;
  for (int I = 0; I < 5; ++I) {
    const std::string Mac = MacFromIP(Text);
    EXPECT_TRUE(Mac.empty() || Mac == Expected) << Mac;
    Found += Mac == Expected ? 1 : 0;
  }
  RecordProperty("lossy_found_of_5", Found);
  EXPECT_GE(Found, 1);
}

TEST_P(ProbeLabTest, ConcurrentAskersOfOneHostAllGetIt)
{
  const std::string Text = Lab().Value("SLOW_IP");
  const std::string Expected = Lab().Small.at(*ParseIPv4(Text)).Mac;
  std::vector<std::future<std::string>> Answers;
  for (int I = 0; I < 16; ++I)
    Answers.push_back(std::async(std::launch::async, [&Text] { return MacFromIP(Text); }));
  for (auto& A : Answers)
    EXPECT_EQ(A.get(), Expected);
}

INSTANTIATE_TEST_SUITE_P(Raw, ProbeLabTest, ::testing::Values(EMechanism::Raw));
INSTANTIATE_TEST_SUITE_P(Neighbour, ProbeLabTest, ::testing::Values(EMechanism::Neighbour));
INSTANTIATE_TEST_SUITE_P(Helper, ProbeLabTest, ::testing::Values(EMechanism::Helper));

} // namespace
