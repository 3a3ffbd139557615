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
#include <vector>

using namespace vireloc;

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
    Counter = InstallMechanism(std::get<0>(GetParam()));
    ScanThreadManager = &Manager;
    Manager.Bind(
        [this](TScanThreadManager*, TIPv4 A, const std::string& Mac, const std::string& Name) {
          std::lock_guard Guard(Lock);
          auto& F = Found[A];
          F.Mac = Mac;
          F.Name = Name;
          ++F.Times;
          Order.push_back(A);
        },
        [this](TScanThreadManager*, TIPv4, std::uint32_t) {
          std::lock_guard Guard(Lock);
          ++Started;
        },
        [this](TScanThreadManager*, TIPv4, std::uint32_t) {
          std::lock_guard Guard(Lock);
          ++Ended;
          Changed.notify_all();
        });
  }
  void TearDown() override { ScanThreadManager = nullptr; }

  // Runs one scan and waits for every thread it started to end.
  void Scan(TIPv4 Net, TIPv4 Mask, int Threads)
  {
    const auto Start = std::chrono::steady_clock::now();
    ExploreNet(Net, Mask, Threads);
    {
      std::unique_lock Guard(Lock);
      Changed.wait(Guard, [this] { return Ended == Started; });
    }
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  }

  TCountingMechanism* Counter = nullptr;
  TScanThreadManager Manager;
  std::mutex Lock; // guards what the handlers record
  std::condition_variable Changed;
  std::vector<TIPv4> Order; // addresses in the order reported
  int Started = 0, Ended = 0;
  std::map<TIPv4, TFound> Found;
  double Seconds = 0;
};

TEST_P(ScanLabTest, FindsExactlyTheLabsTruth)
{
  const auto [Mechanism, Threads] = GetParam();
  const TIPv4 Net = Lab().Address("SMALL_NET");
  Scan(Net, Lab().Address("SMALL_MASK"), Threads);
  std::printf("scan of the small lab, %s, %d thread(s): %.2f s\n",
              Mechanism == EMechanism::Raw      ? "raw"
              : Mechanism == EMechanism::Helper ? "helper"
                                                : "neighbour",
              Threads, Seconds);
  RecordProperty("seconds", std::to_string(Seconds));

  std::lock_guard Guard(Lock);
  ASSERT_EQ(Found.size(), 254u); // .1 to .254 (the DNS server), each once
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

TEST_P(ScanLabTest, AsksNothingOutsideTheScannedRange)
{
  const auto [Mechanism, Threads] = GetParam();
  if (Threads != 4)
    GTEST_SKIP() << "one thread count is enough";
  // 192.168.0.64/26: .65 to .126 (the mask's range), a part of the link only.
  const TIPv4 Net = Lab().Address("SMALL_NET") + 64;
  Scan(Net, 0xFFFFFFC0u, Threads);
  const auto Asked = Counter->Targets();
  ASSERT_FALSE(Asked.empty());
  EXPECT_GE(*Asked.begin(), Net + 1);
  EXPECT_LE(*Asked.rbegin(), Net + 62);
  std::lock_guard Guard(Lock);
  EXPECT_EQ(Found.size(), 62u);
}

std::string Name(const ::testing::TestParamInfo<std::tuple<EMechanism, int>>& Info)
{
  return std::to_string(std::get<1>(Info.param)) + "threads";
}

INSTANTIATE_TEST_SUITE_P(Raw, ScanLabTest,
                         ::testing::Combine(::testing::Values(EMechanism::Raw), ::testing::Values(1, 4, 64)), Name);
INSTANTIATE_TEST_SUITE_P(Neighbour, ScanLabTest,
                         ::testing::Combine(::testing::Values(EMechanism::Neighbour), ::testing::Values(1, 4, 64)),
                         Name);
INSTANTIATE_TEST_SUITE_P(Helper, ScanLabTest,
                         ::testing::Combine(::testing::Values(EMechanism::Helper), ::testing::Values(1, 4, 64)), Name);

} // namespace

namespace {

// A read-ahead scan with one thread against a plain sequential scan (read-ahead
// off, many threads so that it ends in seconds): the same MAC and name for
// every address, each reported once.
TEST(ReadAheadLabTest, GivesWhatASequentialScanGives)
{
  std::map<TIPv4, std::pair<std::string, std::string>> Results[2];
  const TIPv4 Net = Lab().Address("SMALL_NET");
  const TIPv4 Mask = Lab().Address("SMALL_MASK");
  const TIPv4 Lossy = *ParseIPv4(Lab().Value("LOSSY_IP"));
  for (const bool ReadAhead : {true, false}) {
    InstallMechanism(EMechanism::Raw, ReadAhead);
    TScanThreadManager Manager;
    ScanThreadManager = &Manager;
    std::mutex Lock; // guards what the handlers record
    std::condition_variable Changed;
    int Started = 0, Ended = 0, Reports = 0;
    auto& Out = Results[ReadAhead ? 0 : 1];
    Manager.Bind(
        [&](TScanThreadManager*, TIPv4 A, const std::string& Mac, const std::string& Name) {
          std::lock_guard Guard(Lock);
          ++Reports;
          Out[A] = {Mac, Name};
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
    ExploreNet(Net, Mask, ReadAhead ? 1 : 64);
    std::unique_lock Guard(Lock);
    Changed.wait(Guard, [&] { return Ended == Started; });
    ScanThreadManager = nullptr;
    EXPECT_EQ(Reports, 254);
  }
  // The lossy host may be missed by either scan (about once in a thousand).
  if (Results[0][Lossy].first.empty() != Results[1][Lossy].first.empty()) {
    Results[0].erase(Lossy);
    Results[1].erase(Lossy);
  }
  EXPECT_EQ(Results[0], Results[1]);
  EXPECT_EQ(Results[0].size(), Results[1].size());
}

} // namespace
