// The helper's bound holds where frames leave: a queue that holds its frames
// and then lets them all go at once, on the scanner's interface or on the
// device below it, never puts more than 1000 of its requests in one second on
// the wire (counted on the segment's far end).
#include "LabHelper.h"
#include "LabTruth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace vireloc;
using namespace vireloc::lab;
using namespace std::chrono_literals;

namespace {

// A token bucket on a device of a lab namespace while it lives.
class TQueue {
public:
  TQueue(std::string Namespace, std::string Device, const std::string& Setting)
      : Prefix("ip netns exec " + Namespace + " tc qdisc "), Dev(" dev " + Device + " root")
  {
    if (!Tc("add", Setting))
      throw std::runtime_error("tc qdisc add" + Dev);
  }
  ~TQueue() { Tc("del", ""); }
  TQueue(const TQueue&) = delete;
  TQueue& operator=(const TQueue&) = delete;
  bool Change(const std::string& Setting) const { return Tc("change", Setting); }

private:
  bool Tc(const std::string& Verb, const std::string& Setting) const
  {
    return std::system(
               (Prefix + Verb + Dev + (Setting.empty() ? "" : " tbf " + Setting) + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string Prefix, Dev;
};

} // namespace

TEST(HelperQueueLabTest, AQueueThatHoldsFramesAndLetsThemGoReleasesNoBurst)
{
  const int Large = LabIfIndex("LARGE_SCANNER_IF");
  const TIPv4 Net = Lab().Address("LARGE_NET"), Scanner = Lab().Address("LARGE_SCANNER_IP");
  struct TPlace {
    const char* What;
    std::string Namespace, Device;
  };
  const TPlace Places[] = {
      {"the interface's own queue", Lab().Value("VLAB_NS"), Lab().Value("LARGE_SCANNER_IF")},
      {"a queue of the device below it", "vlab-big", "seg1"},
  };
  constexpr std::size_t Burst = 3000;
  for (const TPlace& P : Places) {
    // About 300 of its frames a second, then all that waits at once.
    const TQueue Queue(P.Namespace, P.Device, "rate 100kbit burst 1600 limit 4000000");
    TArpCapture Peer("vlab-big", "seg1p");
    {
      TLabHelper H;
      std::atomic<bool> Done{false};
      std::thread Reader([&] {
        while (!Done.load())
          H.Next(50ms);
      });
      for (std::size_t I = 0; I < Burst; ++I)
        H.Ask(Large, Net + 1 + static_cast<TIPv4>(I % 4089));
      std::this_thread::sleep_for(2s);
      ASSERT_TRUE(Queue.Change("rate 1gbit burst 1000000 limit 4000000")) << P.What;
      for (const auto Until = std::chrono::steady_clock::now() + 10s;
           Peer.Count() < Burst && std::chrono::steady_clock::now() < Until;)
        std::this_thread::sleep_for(100ms);
      std::this_thread::sleep_for(300ms);
      Done.store(true);
      Reader.join();
    }
    std::vector<std::chrono::nanoseconds> At;
    for (const auto& Seen : Peer.Stop())
      if (Seen.Sender == Scanner)
        At.push_back(Seen.At);
    const std::size_t Most = MostInAnyWindow(At, 1s);
    std::printf("%s, held then let go: %zu requests on the wire, at most %zu in any second\n", P.What, At.size(), Most);
    EXPECT_GT(At.size(), Burst / 2) << P.What;
    EXPECT_LE(Most, 1000u) << P.What;
  }
}
