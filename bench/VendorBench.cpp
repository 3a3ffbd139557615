// Cost of the MAC vendor registries: time and memory of one full load, the
// time a background load takes to be ready while the asking thread goes on,
// and the cost of a lookup. Touches no network.
//
//   vireloc_vendor_bench [--runs N] [FILE...]   (default: ieee-data's registries)
//
// The first load runs first in the process, so its heap and RSS deltas are
// the registry's own; later runs give the spread of the load time.
#include "MacVendorLoader.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vireloc::common;
using TClock = std::chrono::steady_clock;

namespace {

double MillisecondsSince(TClock::time_point Start)
{
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// CPU time of the calling thread (user + system), ms: the machine is shared,
// so wall time alone says more about the neighbours than about the load.
double ThreadCpuMs()
{
  struct rusage Usage {};
  getrusage(RUSAGE_THREAD, &Usage);
  auto Ms = [](const timeval& T) { return static_cast<double>(T.tv_sec) * 1e3 + static_cast<double>(T.tv_usec) / 1e3; };
  return Ms(Usage.ru_utime) + Ms(Usage.ru_stime);
}

// Heap in use (small and mmapped blocks), bytes.
std::size_t HeapInUse()
{
  const struct mallinfo2 Info = mallinfo2();
  return Info.uordblks + Info.hblkhd;
}

// A "VmRSS:"/"VmHWM:" line of /proc/self/status, in KiB; 0 when absent.
std::size_t StatusKiB(const std::string& Key)
{
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.starts_with(Key))
      return std::strtoull(Line.c_str() + Key.size(), nullptr, 10);
  return 0;
}

double Median(std::vector<double> Values)
{
  std::sort(Values.begin(), Values.end());
  const std::size_t Mid = Values.size() / 2;
  return Values.size() % 2 ? Values[Mid] : (Values[Mid - 1] + Values[Mid]) / 2;
}

} // namespace

int main(int Argc, char** Argv)
{
  int Runs = 20;
  std::vector<std::filesystem::path> Files;
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    if (Arg == "--runs" && I + 1 < Argc)
      Runs = std::max(1, std::atoi(Argv[++I]));
    else if (Arg.starts_with("--")) {
      std::fprintf(stderr, "usage: %s [--runs N] [FILE...]\n", Argv[0]);
      return 2;
    } else
      Files.emplace_back(Arg);
  }
  if (Files.empty())
    Files = DefaultRegistryFiles();

  // First load: memory.
  const std::size_t HeapBefore = HeapInUse();
  const std::size_t RssBefore = StatusKiB("VmRSS:");
  const std::size_t HwmBefore = StatusKiB("VmHWM:");
  double CpuStart = ThreadCpuMs();
  auto Start = TClock::now();
  const TMacVendors Registry = TMacVendors::Load(Files);
  const double FirstMs = MillisecondsSince(Start);
  const double FirstCpuMs = ThreadCpuMs() - CpuStart;
  const std::size_t HeapAfter = HeapInUse();
  const std::size_t RssAfter = StatusKiB("VmRSS:");
  const std::size_t HwmAfter = StatusKiB("VmHWM:");

  const TMacVendorStats& Stats = Registry.Stats();
  std::printf("files read %zu, unreadable %zu, prefixes %zu, names %zu, malformed lines %zu\n", Stats.FilesRead,
              Stats.FilesUnreadable, Stats.Entries, Stats.Names, Stats.SkippedLines);
  std::printf("first load            %8.1f ms (CPU %.1f ms)\n", FirstMs, FirstCpuMs);
  std::printf("tables and names      %8.2f MiB (own count)\n", static_cast<double>(Registry.MemoryBytes()) / 1048576);
  std::printf("heap kept             %8.2f MiB (mallinfo2, after - before)\n",
              static_cast<double>(HeapAfter - HeapBefore) / 1048576);
  std::printf("RSS kept              %8.2f MiB (VmRSS, after - before)\n",
              static_cast<double>(RssAfter - RssBefore) / 1024);
  std::printf("RSS peak during load  %8.2f MiB (VmHWM, after - before)\n",
              static_cast<double>(HwmAfter - HwmBefore) / 1024);

  // Load time spread.
  std::vector<double> Times, CpuTimes;
  for (int Run = 0; Run < Runs; ++Run) {
    CpuStart = ThreadCpuMs();
    Start = TClock::now();
    const TMacVendors Again = TMacVendors::Load(Files);
    Times.push_back(MillisecondsSince(Start));
    CpuTimes.push_back(ThreadCpuMs() - CpuStart);
  }
  std::printf("load, %d runs          %8.1f ms median, %.1f min, %.1f max (CPU %.1f ms median)\n", Runs, Median(Times),
              *std::min_element(Times.begin(), Times.end()), *std::max_element(Times.begin(), Times.end()),
              Median(CpuTimes));

  // Background load: what the asking thread pays, and when the answer comes.
  std::vector<double> AskUs, ReadyMs;
  for (int Run = 0; Run < Runs; ++Run) {
    TMacVendorLoader Loader(Files);
    Start = TClock::now();
    const bool Known = Loader.VendorOf({0x00, 0x00, 0x0C, 0x12, 0x34, 0x56}).has_value();
    AskUs.push_back(MillisecondsSince(Start) * 1000);
    Loader.Registry();
    ReadyMs.push_back(MillisecondsSince(Start));
    if (Known)
      std::printf("warning: the first lookup was answered before the load\n");
  }
  std::printf("first lookup returns  %8.1f us median (answer: not yet known)\n", Median(AskUs));
  std::printf("background load ready%8.1f ms median after the first lookup\n", Median(ReadyMs));

  // Lookups.
  std::mt19937_64 Random(42);
  std::vector<TMacOctets> Macs(1 << 20);
  for (auto& Mac : Macs) {
    const std::uint64_t Bits = Random();
    for (std::size_t I = 0; I < Mac.size(); ++I)
      Mac[I] = static_cast<std::uint8_t>(Bits >> (8 * I));
    Mac[0] &= 0xFC; // universal, individual: every lookup searches the tables
  }
  std::size_t Named = 0;
  Start = TClock::now();
  for (const auto& Mac : Macs)
    Named += !Registry.VendorOf(Mac).empty();
  const double LookupNs = MillisecondsSince(Start) * 1e6 / static_cast<double>(Macs.size());
  std::printf("lookup                %8.1f ns each (%zu random addresses, %zu named)\n", LookupNs, Macs.size(), Named);
  return 0;
}
