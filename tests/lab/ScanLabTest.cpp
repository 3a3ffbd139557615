// Whole scans of the small lab through ExploreNet, as the window starts them,
// with each ARP mechanism on its own and several thread counts.
#include "LabMechanism.h"
#include "LabTruth.h"
#include "ScanThread.h"
#include "SubnetSplit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

using namespace vireloc::lab;

namespace {

struct TFound {
  std::string Mac, Name;
  int Times = 0;
};

class ScanLabTest : public ::testing::TestWithParam<std::tuple<EMechanism, int>> {
protected:
  void SetUp() override
  {
    InstallMechanism(std::get<0>(GetParam()));
    ScanThreadManager = &Manager;
    Manager.OnThreadStart = [this](TScanThreadManager*, TIPv4, std::uint32_t) { ++Started; };
    Manager.OnResult = [this](TScanThreadManager*, TIPv4 A, const std::string& Mac, const std::string& Name) {
      auto& F = Found[A];
      F.Mac = Mac;
      F.Name = Name;
      ++F.Times;
    };
    Manager.OnThreadEnd = [this](TScanThreadManager*, TIPv4, std::uint32_t) {
      ++Ended;
      Changed.notify_all();
    };
  }
  void TearDown() override { ScanThreadManager = nullptr; }

  // Runs one scan and waits for every thread it started to end.
  void Scan(TIPv4 Net, TIPv4 Mask, int Threads)
  {
    const auto Start = std::chrono::steady_clock::now();
    ExploreNet(Net, Mask, Threads);
    {
      std::unique_lock Guard(Manager.Lock); // the handlers' counters are kept under the manager's lock
      Changed.wait(Guard, [this] { return Ended == Started; });
    }
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  }

  TScanThreadManager Manager;
  std::condition_variable Changed;
  int Started = 0, Ended = 0; // under Manager.Lock (the handlers run with it held)
  std::map<TIPv4, TFound> Found;
  double Seconds = 0;
};

TEST_P(ScanLabTest, FindsExactlyTheLabsTruth)
{
  const auto [Mechanism, Threads] = GetParam();
  const TIPv4 Net = Lab().Address("SMALL_NET");
  Scan(Net, Lab().Address("SMALL_MASK"), Threads);
  std::printf("scan of the small lab, %s, %d thread(s): %.2f s\n", Mechanism == EMechanism::Raw ? "raw" : "neighbour",
              Threads, Seconds);
  RecordProperty("seconds", std::to_string(Seconds));

  std::lock_guard Guard(Manager.Lock);
  ASSERT_EQ(Found.size(), 253u); // .1 to .253, each once
  int Live = 0;
  std::string Wrong; // one line per address that differs from the truth
  for (const auto& [Address, F] : Found) {
    const auto It = Lab().Small.find(Address);
    const THostTruth None{"", "", "unlisted"};
    const THostTruth& Truth = It == Lab().Small.end() ? None : It->second;
    if (Truth.Role == "lossy" && F.Mac.empty()) {
      std::printf("lossy host %s missed in this scan\n", ShortIPToString(Address).c_str());
      continue;
    }
    if (F.Times != 1 || F.Mac != Truth.Mac || F.Name != Truth.Name)
      Wrong += ShortIPToString(Address) + " (" + Truth.Role + "): got [" + F.Mac + "] [" + F.Name + "] x" +
               std::to_string(F.Times) + ", want [" + Truth.Mac + "] [" + Truth.Name + "]\n";
    Live += F.Mac.empty() ? 0 : 1;
  }
  EXPECT_EQ(Wrong, "");
  EXPECT_GE(Live, 40);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<EMechanism, int>>& Info)
{
  return std::to_string(std::get<1>(Info.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Raw, ScanLabTest, ::testing::Combine(::testing::Values(EMechanism::Raw),
                                                              ::testing::Values(1, 4, 64)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Neighbour, ScanLabTest, ::testing::Combine(::testing::Values(EMechanism::Neighbour),
                                                                    ::testing::Values(1, 4, 64)),
                         Name);

} // namespace
