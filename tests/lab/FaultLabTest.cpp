// Whole scans of the lab's faulty network (lab-faults.sh) through ExploreNet:
// late answerers, hosts that ignore every other request on a /24 and among a
// /20's silent addresses, and the small lab behind a name server that never
// answers (run through run-with-dns.sh dead).
#include "LabMechanism.h"
#include "LabTruth.h"
#include "ScanThread.h"
#include "SubnetSplit.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

using namespace vireloc;
using namespace vireloc::lab;

namespace {

struct TFaults {
  std::map<std::string, std::string> Env; // faults.env
  std::map<TIPv4, THostTruth> Hosts; // truth-faults.tsv
};

// The fault stage's truth and settings; an empty result when the stage is not up.
const TFaults& Faults()
{
  static const TFaults Loaded{ReadEnv("/run/vlab/faults.env"), ReadTruth("/run/vlab/truth-faults.tsv")};
  return Loaded;
}

TIPv4 FaultAddress(const std::string& Key)
{
  const auto It = Faults().Env.find(Key);
  const auto A = It == Faults().Env.end() ? std::nullopt : ParseIPv4(It->second);
  if (!A)
    throw std::runtime_error("faults.env lacks " + Key);
  return *A;
}

struct TFound {
  std::string Mac, Name;
  int Times = 0;
};

// One scan as the window starts it; returns what was reported for each address.
std::map<TIPv4, TFound> Scan(TIPv4 Net, TIPv4 Mask, int Threads)
{
  TScanThreadManager Manager;
  ScanThreadManager = &Manager;
  std::mutex Lock; // guards what the handlers record
  std::condition_variable Changed;
  int Started = 0, Ended = 0;
  std::map<TIPv4, TFound> Found;
  Manager.Bind(
      [&](TScanThreadManager*, TIPv4 A, const std::string& Mac, const std::string& Name) {
        std::lock_guard Guard(Lock);
        auto& F = Found[A];
        F.Mac = Mac;
        F.Name = Name;
        ++F.Times;
      },
      [&](TScanThreadManager*, TIPv4, std::uint32_t) {
        std::lock_guard Guard(Lock);
        ++Started;
      },
      [&](TScanThreadManager*, TIPv4, std::uint32_t) {
        std::lock_guard Guard(Lock);
        ++Ended;
        Changed.notify_all();
      });
  ExploreNet(Net, Mask, Threads);
  std::unique_lock Guard(Lock);
  Changed.wait(Guard, [&] { return Ended == Started; });
  ScanThreadManager = nullptr;
  return Found;
}

// Differences from the truth within [First, Last], one line each: every
// address reported at most once, the truth's hosts reported with their MAC, no
// MAC where the truth has no host; hosts of the roles in Spared may be missed.
std::string Differences(const std::map<TIPv4, TFound>& Found, const std::map<TIPv4, THostTruth>& Truth, TIPv4 First,
                        TIPv4 Last, const std::set<std::string>& Spared = {})
{
  std::string Out;
  for (TIPv4 A = First; A <= Last; ++A) {
    const auto F = Found.find(A);
    const auto T = Truth.find(A);
    const std::string Want = T == Truth.end() ? "" : T->second.Mac;
    const std::string Role = T == Truth.end() ? "silent" : T->second.Role;
    if (F == Found.end()) {
      if (!Want.empty())
        Out += ShortIPToString(A) + " (" + Role + "): not reported\n";
      continue;
    }
    if (F->second.Mac.empty() && !Want.empty() && Spared.count(Role))
      continue;
    if (F->second.Times != 1 || F->second.Mac != Want)
      Out += ShortIPToString(A) + " (" + Role + "): got [" + F->second.Mac + "] x" + std::to_string(F->second.Times) +
             ", want [" + Want + "]\n";
  }
  return Out;
}

class FaultLabTest : public ::testing::TestWithParam<EMechanism> {
protected:
  void SetUp() override
  {
    if (Faults().Hosts.empty())
      GTEST_SKIP() << "the lab's fault stage is not up (tests/lab/lab-faults.sh up)";
    InstallMechanism(GetParam());
  }
};

// Ten of the 45 hosts answer 1.2 to 2.4 s after each request. A /24's scan
// is over before the first late answer can come, so it waits for them only
// when told to expect them (vireloc-scan --wait-late).
TEST_P(FaultLabTest, FindsTheLateAnswerersWhenToldToExpectThem)
{
  const TIPv4 Net = FaultAddress("LATE_NET");
  platform::ArpService().ExpectLate(true);
  const auto Found = Scan(Net, FaultAddress("FAULT_SUBNET_MASK"), 64);
  platform::ArpService().ExpectLate(false);
  EXPECT_EQ(Differences(Found, Faults().Hosts, Net + 1, Net + 254), "");
}

// Two hosts ignore the first request of a scan, answer the second, ignore the third…
TEST_P(FaultLabTest, FindsHostsThatIgnoreEveryOtherRequestOnASlash24)
{
  const TIPv4 Net = FaultAddress("ALT_NET");
  const auto Found = Scan(Net, FaultAddress("FAULT_SUBNET_MASK"), 64);
  EXPECT_EQ(Differences(Found, Faults().Hosts, Net + 1, Net + 254), "");
}

// The same among the /20's 4,000 silent addresses, where a retry must not wait
// behind every first request; the late answerers are there too, the lossy
// hosts may be missed.
TEST_P(FaultLabTest, FindsHostsThatIgnoreEveryOtherRequestOnASlash20)
{
  const TIPv4 Net = FaultAddress("FAULT_NET");
  const TIPv4 Mask = FaultAddress("FAULT_MASK");
  const auto Found = Scan(Net, Mask, 512);
  EXPECT_EQ(Differences(Found, Faults().Hosts, Net + 1, (Net | ~Mask) - 1, {"lossy"}), "");
}

INSTANTIATE_TEST_SUITE_P(Raw, FaultLabTest, ::testing::Values(EMechanism::Raw));
INSTANTIATE_TEST_SUITE_P(Helper, FaultLabTest, ::testing::Values(EMechanism::Helper));

// Run with a resolver that never answers: every host still found, none named,
// and the scan ends (CTest's timeout is the bound; its time is a benchmark's).
TEST(DeadDnsLabTest, FindsEveryHostWithoutNames)
{
  std::ifstream Resolv("/etc/resolv.conf");
  std::string Conf;
  for (std::string Line; std::getline(Resolv, Line);)
    Conf += Line + "\n";
  const auto Dead = Faults().Env.find("DEAD_DNS_IP");
  if (Dead == Faults().Env.end() || Conf.find("nameserver " + Dead->second + "\n") == std::string::npos)
    GTEST_SKIP() << "runs through tests/lab/run-with-dns.sh dead";
  InstallMechanism(EMechanism::Raw);
  const TIPv4 Net = Lab().Address("SMALL_NET");
  const auto Found = Scan(Net, Lab().Address("SMALL_MASK"), 64);
  EXPECT_EQ(Differences(Found, Lab().Small, Net + 1, Net + 254, {"lossy"}), ""); // .254: the name server
  std::string Named;
  for (const auto& [A, F] : Found)
    if (!F.Name.empty())
      Named += ShortIPToString(A) + " " + F.Name + "\n";
  EXPECT_EQ(Named, "");
}

} // namespace
