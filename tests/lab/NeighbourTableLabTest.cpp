// The neighbour-table mechanism shares the kernel's table with every other
// program: a scan must not make the kernel evict what others put there.
#include "LabMechanism.h"
#include "LabTruth.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "linux/Rtnetlink.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

using namespace vireloc;
using namespace vireloc::lab;

namespace {

// Entries for off-link addresses (never consulted by anything: the kernel
// reaches them through the gateway) on the large lab's link, which the small
// lab's tests never flush; removed again at the end, whatever happens. The
// permanent ones only fill the table; the stale ones are those the kernel
// would evict first if the table grew past gc_thresh2 (the kernel's own
// aging removes stale entries only after gc_stale_time, 60 s, which the scan
// stays well within).
class TBusyTable {
public:
  static constexpr int Count = 200;
  static constexpr int Permanent = 120; // the first ones; the rest are stale
  explicit TBusyTable(std::string Interface) : If(std::move(Interface))
  {
    // The kernel counts the entries of every namespace together, and earlier
    // lab tests leave hundreds in the lab's hosts (each learns the scanner from
    // its requests). Cleared first, so that the table is busy with these
    // entries and not already past gc_thresh2, where the kernel evicts by itself.
    // Best effort: what could not be flushed only leaves the table fuller.
    for (const char* Namespace : {"vlab-hosts", "vlab-big", "vlab-dns"})
      if (std::system((std::string("ip -n ") + Namespace + " -4 neigh flush all 2>/dev/null").c_str()) != 0)
        continue;
    if (std::system(("ip -4 neigh flush dev " + If + " 2>/dev/null").c_str()) != 0)
      std::fprintf(stderr, "could not flush the neighbour table of %s\n", If.c_str());
    Run("add");
  }
  ~TBusyTable() { Run("del"); }
  TBusyTable(const TBusyTable&) = delete;
  TBusyTable& operator=(const TBusyTable&) = delete;

  static std::string Address(int I) { return "198.51.100." + std::to_string(I + 1); }
  const std::string If;

private:
  void Run(const char* Verb) const
  {
    std::string Batch;
    for (int I = 0; I < Count; ++I) {
      char Mac[18];
      std::snprintf(Mac, sizeof Mac, "02:42:be:5b:%02x:%02x", I >> 8, I & 0xFF);
      Batch += std::string("neigh ") + Verb + " " + Address(I) +
               (std::string(Verb) == "add"
                    ? std::string(" lladdr ") + Mac + (I < Permanent ? " nud permanent" : " nud stale")
                    : std::string()) +
               " dev " + If + "\n";
    }
    FILE* Ip = popen("ip -force -batch - 2>/dev/null", "w");
    if (Ip == nullptr)
      return;
    std::fputs(Batch.c_str(), Ip);
    pclose(Ip);
  }
};

// The busy entries still in the scanner's table.
std::set<TIPv4> Present(const std::string& If)
{
  platform::TRtnetlinkSocket S;
  const int Index = static_cast<int>(if_nametoindex(If.c_str()));
  std::set<TIPv4> Found;
  for (int I = 0; I < TBusyTable::Count; ++I) {
    const TIPv4 A = *ParseIPv4(TBusyTable::Address(I));
    if (const auto N = platform::NeighbourOf(S, Index, A); N && N->Mac)
      Found.insert(A);
  }
  return Found;
}

TEST(NeighbourTableLabTest, ABusyTableKeepsItsEntriesThroughAScan)
{
  const std::string If = Lab().Value("LARGE_SCANNER_IF");
  ASSERT_FALSE(If.empty());
  InstallMechanism(EMechanism::Neighbour);
  TBusyTable Busy(If);
  const auto Before = Present(If);
  ASSERT_EQ(Before.size(), static_cast<std::size_t>(TBusyTable::Count));
  platform::TRtnetlinkSocket S;
  if (const auto T = platform::ArpTableState(S))
    std::printf("neighbour table before the scan: %u entries (gc_thresh1 %u, gc_thresh2 %u, gc_thresh3 %u)\n",
                T->Entries, T->Thresh1, T->Thresh2, T->Thresh3);

  TScanThreadManager Manager;
  std::mutex Lock;
  std::condition_variable Changed;
  int Started = 0, Ended = 0, Results = 0, Macs = 0;
  Manager.Bind(
      [&](TScanThreadManager*, TIPv4, const std::string& Mac, const std::string&) {
        std::lock_guard Guard(Lock);
        ++Results;
        Macs += Mac.empty() ? 0 : 1;
      },
      [&](TScanThreadManager*, TIPv4, std::uint32_t) { ++Started; },
      [&](TScanThreadManager*, TIPv4, std::uint32_t) {
        std::lock_guard Guard(Lock);
        ++Ended;
        Changed.notify_all();
      });
  ScanThreadManager = &Manager;
  ExploreNet(Lab().Address("SMALL_NET"), Lab().Address("SMALL_MASK"), 1);
  {
    std::unique_lock Guard(Lock);
    Changed.wait(Guard, [&] { return Ended == Started; });
  }
  ScanThreadManager = nullptr;
  EXPECT_EQ(Results, 254);
  EXPECT_GE(Macs, 40);
  if (const auto T = platform::ArpTableState(S))
    std::printf("neighbour table after the scan: %u entries\n", T->Entries);
  EXPECT_EQ(Present(If), Before);
}

} // namespace
