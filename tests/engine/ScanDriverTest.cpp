// The scan driver: the listener hears every start, result and end of a scan
// and then, once, that it went idle, also when the split fails part way; MACs
// arrive as bytes; the conflicts of a finished scan are gathered once.
#include "ScanDriver.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "ThreadCreationFailures.h"
#include "platform/FakeNetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace vireloc;
using namespace std::chrono_literals;
using vireloc::platform::TFakeNetwork;

namespace {

TIPv4 Ip(const char* Text) { return *ParseIPv4(Text); }

// Records what the driver tells, one line a notification.
class TRecorder final : public TScanListener {
public:
  std::vector<std::string> Heard;
  std::function<void()> AfterStart;

  void TotalKnown(std::uint64_t Total) override { Heard.push_back("total " + std::to_string(Total)); }
  void AnswerReady(TIPv4 Address, const std::optional<TMacBytes>& Mac, const std::string& Name) override
  {
    if (Mac || !Name.empty())
      Heard.push_back(ShortIPToString(Address) + " " + (Mac ? MacBytesToString(*Mac) : "-") + " " + Name);
  }
  void ShareStarted(TIPv4 First, std::uint32_t, std::int32_t Active) override
  {
    Heard.push_back("start " + ShortIPToString(First) + " active " + std::to_string(Active));
    if (AfterStart)
      AfterStart();
  }
  void ShareEnded(TIPv4 First, std::uint32_t, std::int32_t) override
  {
    Heard.push_back("end " + ShortIPToString(First));
  }
  void ScanIdle() override { Heard.push_back("idle"); }
};

class ScanDriverTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    Net = std::make_shared<TFakeNetwork>();
    platform::InstallArpService(Net);
    platform::InstallNameService(Net);
    Driver.Bind();
  }

  void TearDown() override
  {
    Driver.Unbind();
    while (LiveScanThreads() > 0)
      std::this_thread::sleep_for(1ms);
  }

  // Each scan's lines in order, the idle line last; nothing after it.
  std::vector<std::string> Scan(const char* Address, const char* Mask, int Threads)
  {
    Heard.Heard.clear();
    Driver.Start(Ip(Address), Ip(Mask), Threads);
    EXPECT_TRUE(Driver.WaitIdle(30s));
    std::this_thread::sleep_for(20ms); // a second idle would come now
    return Heard.Heard;
  }

  std::shared_ptr<TFakeNetwork> Net;
  TRecorder Heard;
  TScanDriver Driver{Heard};
};

} // namespace

TEST_F(ScanDriverTest, ResultsComeAsBytesAndIdleOnceAfterTheLastEnd)
{
  Net->AddHost(Ip("10.0.0.2"), {{0x00, 0x0c, 0x29, 0xab, 0x00, 0x02}, "deux", 30ms});
  Net->AddHost(Ip("10.0.0.5"), {{0x02, 0x00, 0x5e, 0x00, 0x00, 0x05}, "", {}});
  Net->AddHost(Ip("10.0.0.6"), {{0x02, 0x00, 0x5e, 0x00, 0x00, 0x06}, "passerelle", {}}); // the last host address
  EXPECT_EQ(Scan("10.0.0.0", "255.255.255.248", 1),
            (std::vector<std::string>{"total 6", "start 10.0.0.1 active 1", "10.0.0.2 00-0C-29-AB-00-02 deux",
                                      "10.0.0.5 02-00-5E-00-00-05 ", "10.0.0.6 02-00-5E-00-00-06 passerelle",
                                      "end 10.0.0.1", "idle"}));
  // A range without any address: its share starts and ends on the caller's
  // thread, and the scan is idle when Start returns.
  EXPECT_EQ(Scan("10.0.0.0", "255.255.255.254", 1),
            (std::vector<std::string>{"total 0", "start 10.0.0.1 active 1", "end 10.0.0.1", "idle"}));
}

TEST_F(ScanDriverTest, AFailedSplitThrowsAndGoesIdleOnceItsStartedThreadsEnd)
{
  Net->AddHost(Ip("10.0.0.1"), {{0x02, 0, 0, 0, 0, 0x01}, "lent", 200ms});
  // The second share's thread cannot be created; the first one's still runs.
  Heard.AfterStart = [] { testsupport::FailNextThreadCreations(1); };
  EXPECT_THROW(Driver.Start(Ip("10.0.0.0"), Ip("255.255.255.248"), 2), std::system_error);
  Heard.AfterStart = nullptr;
  EXPECT_FALSE(Driver.WaitIdle(0ms));
  ASSERT_TRUE(Driver.WaitIdle(30s));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Heard.Heard, (std::vector<std::string>{"total 6", "start 10.0.0.1 active 1",
                                                   "10.0.0.1 02-00-00-00-00-01 lent", "end 10.0.0.1", "idle"}));
}

// Too many threads: nothing starts, the error is thrown, and the scan is idle at once.
TEST_F(ScanDriverTest, ARefusedSplitIsIdleAtOnce)
{
  EXPECT_THROW(Driver.Start(Ip("10.0.0.0"), Ip("255.255.255.0"), MaxThreadCount + 1), std::length_error);
  EXPECT_TRUE(Driver.WaitIdle(0ms));
  EXPECT_EQ(Heard.Heard, (std::vector<std::string>{"total 254", "idle"}));
  EXPECT_TRUE(Driver.Conflicts().empty());
}

// A second host claiming an answered address, seen after its row: the
// finished scan's conflicts hold it, and only addresses that gave a MAC.
TEST_F(ScanDriverTest, TheConflictsOfAFinishedScanAreGatheredOnce)
{
  Net->AddHost(Ip("10.0.0.2"), {{0x02, 0, 0, 0, 0, 0x02}, "", {}});
  Net->AddHost(Ip("10.0.0.3"), {{0x02, 0, 0, 0, 0, 0x03}, "", {}});
  Net->AddClaimant(Ip("10.0.0.3"), {0x02, 0, 0, 0, 0, 0x33});
  Net->AddClaimant(Ip("10.0.0.4"), {0x02, 0, 0, 0, 0, 0x44}); // no host answered there
  Scan("10.0.0.0", "255.255.255.248", 3);
  ASSERT_EQ(Driver.Conflicts().size(), 1U);
  EXPECT_EQ(Driver.Conflicts()[0].Address, Ip("10.0.0.3"));
  EXPECT_EQ(Driver.Conflicts()[0].Others, (std::vector<TMacBytes>{{0x02, 0, 0, 0, 0, 0x33}}));
  EXPECT_EQ(&Driver.Conflicts(), &Driver.Conflicts());
  // A new scan forgets them.
  Net->AddClaimant(Ip("10.0.0.2"), {0x02, 0, 0, 0, 0, 0x22});
  Scan("10.0.0.0", "255.255.255.248", 1);
  ASSERT_EQ(Driver.Conflicts().size(), 2U);
  EXPECT_EQ(Driver.Conflicts()[0].Address, Ip("10.0.0.2"));
}
