// Benchmark driver: scans one subnet through ExploreNet with the system ARP and
// name services, waits for the last scan thread to end, and prints the wall
// time and what was found; with --truth, compares the result with a lab truth
// file and exits non-zero on any difference.
//
//   vireloc_scan_bench ADDRESS MASK THREADS [--truth FILE] [--rows]
//                      [--arp system|raw|helper|table] [--helper PATH] [--wait-late]
//
// --arp: the ARP mechanism: the system's choice (the default), the in-process
// packet socket, the ARP helper (the installed one, or PATH), or the kernel's
// neighbour table. The line of figures names the one that served.
// --wait-late: late answerers expected, as vireloc-scan --wait-late.
//
// A developer's tool for the lab network only: it refuses to run anywhere but
// inside the lab's scanner namespace, so it never probes another network.
#include "AddressText.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "platform/ArpServing.h"
#include "platform/NetServices.h"
#include "platform/linux/HelperArp.h"
#include "platform/linux/KernelNeighbourTable.h"
#include "platform/linux/PacketSocketArp.h"
#include "platform/linux/SystemArp.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vireloc;

namespace {

constexpr const char* LabNamespace = "/run/netns/vlab-scan";

struct TRow {
  std::string Mac;
  std::string Name;
  int Reports = 0;
};

struct TTruth {
  std::string Mac; // empty: none
  std::string Name; // empty: none
  std::string Role;
};

// True when this process runs in the lab's scanner namespace.
bool InLabNamespace()
{
  struct stat Own {};
  struct stat Lab {};
  return stat("/proc/self/ns/net", &Own) == 0 && stat(LabNamespace, &Lab) == 0 && Own.st_ino == Lab.st_ino &&
         Own.st_dev == Lab.st_dev;
}

std::optional<std::map<TIPv4, TTruth>> ReadTruth(const std::string& Path)
{
  std::ifstream File(Path);
  if (!File)
    return std::nullopt;
  std::map<TIPv4, TTruth> Truth;
  std::string Line;
  while (std::getline(File, Line)) {
    std::istringstream Fields(Line);
    std::string Address, Mac, Name, Role;
    if (!std::getline(Fields, Address, '\t') || !std::getline(Fields, Mac, '\t') || !std::getline(Fields, Name, '\t') ||
        !std::getline(Fields, Role))
      return std::nullopt;
    const auto Ip = ParseIPv4(Address);
    if (!Ip)
      return std::nullopt;
    Truth[*Ip] = {Mac == "-" ? "" : Mac, Name == "-" ? "" : Name, Role};
  }
  return Truth;
}

// What a scan reported. Per address only a report count (a /8 is sixteen
// million of them); a row only for the addresses that gave a MAC.
struct TScan {
  TIPv4 Base = 0;
  std::vector<std::uint8_t> Reports; // by offset from Base, saturating at 255
  std::uint64_t Outside = 0; // reports outside the range
  std::uint64_t Total = 0; // every report
  std::map<TIPv4, TRow> Rows; // addresses that gave a MAC
};

// Every difference between the scan and the truth, one line each (the first
// 20 of a kind that repeats over a large range, then a count).
std::vector<std::string> Differences(const TScan& Scan, const std::map<TIPv4, TTruth>& Truth)
{
  std::vector<std::string> Out;
  std::uint64_t Unreported = 0;
  const auto Say = [&Out](TIPv4 Ip, const std::string& What) { Out.push_back(ShortIPToString(Ip) + "\t" + What); };
  for (std::uint64_t I = 0; I < Scan.Reports.size(); ++I) {
    const auto Ip = static_cast<TIPv4>(Scan.Base + I);
    if (Scan.Reports[I] != 1) {
      if (++Unreported <= 20)
        Say(Ip, Scan.Reports[I] == 0 ? "not scanned" : "reported " + std::to_string(Scan.Reports[I]) + " times");
      continue;
    }
    const auto Row = Scan.Rows.find(Ip);
    const std::string Mac = Row == Scan.Rows.end() ? "" : Row->second.Mac;
    const std::string Name = Row == Scan.Rows.end() ? "" : Row->second.Name;
    const auto T = Truth.find(Ip);
    const std::string WantMac = T == Truth.end() ? "" : T->second.Mac;
    const std::string WantName = T == Truth.end() ? "" : T->second.Name;
    if (WantMac.empty() && !Mac.empty())
      Say(Ip, "extra: " + Mac + " " + Name);
    else if (!WantMac.empty() && Mac.empty())
      Say(Ip, "missing: " + WantMac + " (" + T->second.Role + ")");
    else if (WantMac != Mac)
      Say(Ip, "wrong MAC: " + Mac + ", expected " + WantMac);
    else if (!Mac.empty() && Name != WantName)
      Say(Ip, "wrong name: '" + Name + "', expected '" + WantName + "'");
  }
  if (Unreported > 20)
    Out.push_back(std::to_string(Unreported - 20) + " more addresses not reported exactly once");
  if (Scan.Outside > 0)
    Out.push_back(std::to_string(Scan.Outside) + " addresses reported outside the range");
  return Out;
}

int Usage()
{
  std::fprintf(stderr, "usage: vireloc_scan_bench ADDRESS MASK THREADS [--truth FILE] [--rows]\n"
                       "                          [--arp system|raw|helper|table] [--helper PATH] [--wait-late]\n");
  return 2;
}

const char* ServingName(platform::EArpServing S)
{
  switch (S) {
  case platform::EArpServing::NotChosen:
    return "none";
  case platform::EArpServing::PacketSocket:
    return "raw";
  case platform::EArpServing::Helper:
    return "helper";
  case platform::EArpServing::NeighbourTable:
    return "table";
  case platform::EArpServing::NeighbourTableHelperBusy:
    return "table (helper busy)";
  case platform::EArpServing::NeighbourTableHelperSandboxFailed:
  case platform::EArpServing::NeighbourTableHelperClaimFailed:
  case platform::EArpServing::NeighbourTableHelperTablesFailed:
  case platform::EArpServing::NeighbourTableHelperNoAnswer:
    return "table (helper failed)";
  case platform::EArpServing::WindowsNeighbourTable:
    return "windows table";
  case platform::EArpServing::SendArp:
    return "sendarp";
  case platform::EArpServing::Fake:
    return "fake";
  }
  return "?";
}

// The ARP service asked for; null (with a message) when it cannot serve.
std::shared_ptr<platform::TArpService> MakeArpService(const std::string& Kind, const std::string& HelperPath)
{
  using namespace vireloc::platform;
  if (Kind == "system")
    return MakeSystemArpService();
  if (Kind == "raw") {
    if (!TPacketSocketArp::Available()) {
      std::fprintf(stderr, "vireloc_scan_bench: no packet socket here (CAP_NET_RAW)\n");
      return nullptr;
    }
    SetArpServing(EArpServing::PacketSocket);
    return std::make_shared<TLinuxArpService>(std::make_unique<TPacketSocketArp>());
  }
  if (Kind == "helper") {
    auto Helper = THelperArp::Start(HelperPath);
    if (!Helper) {
      std::fprintf(stderr, "vireloc_scan_bench: the ARP helper %s did not start\n", HelperPath.c_str());
      return nullptr;
    }
    return std::make_shared<TLinuxArpService>(HelperFallingBackToTable(std::move(Helper)));
  }
  SetArpServing(EArpServing::NeighbourTable);
  return std::make_shared<TLinuxArpService>(MakeKernelNeighbourTableArp());
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 4)
    return Usage();
  const auto Address = ParseIPv4(argv[1]);
  const auto Mask = ParseIPv4(argv[2]);
  char* End = nullptr;
  const long Threads = std::strtol(argv[3], &End, 10);
  if (!Address || !Mask || *End != '\0' || Threads < 1 || Threads > 100000)
    return Usage();
  std::string TruthPath;
  bool PrintRows = false;
  bool WaitLate = false;
  std::string ArpKind = "system";
  std::string HelperPath = platform::InstalledArpHelperPath();
  for (int I = 4; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--truth" && I + 1 < argc)
      TruthPath = argv[++I];
    else if (Arg == "--rows")
      PrintRows = true;
    else if (Arg == "--wait-late")
      WaitLate = true;
    else if (Arg == "--arp" && I + 1 < argc)
      ArpKind = argv[++I];
    else if (Arg == "--helper" && I + 1 < argc)
      HelperPath = argv[++I];
    else
      return Usage();
  }
  if (ArpKind != "system" && ArpKind != "raw" && ArpKind != "helper" && ArpKind != "table")
    return Usage();
  if (!InLabNamespace()) {
    std::fprintf(stderr, "vireloc_scan_bench: runs only inside the lab's scanner namespace "
                         "(sudo tests/lab/run-in-lab.sh ...)\n");
    return 77;
  }
  std::map<TIPv4, TTruth> Truth;
  if (!TruthPath.empty()) {
    auto Read = ReadTruth(TruthPath);
    if (!Read) {
      std::fprintf(stderr, "vireloc_scan_bench: cannot read the truth file %s\n", TruthPath.c_str());
      return 2;
    }
    Truth = std::move(*Read);
  }

  auto Arp = MakeArpService(ArpKind, HelperPath);
  if (!Arp)
    return 1;
  vireloc::platform::InstallArpService(std::move(Arp));
  vireloc::platform::ArpService().ExpectLate(WaitLate);
  vireloc::platform::InstallNameService(vireloc::platform::MakeSystemNameService());

  ScanThreadManager = new TScanThreadManager(); // the process's one manager, never destroyed
  // Written by the handlers (under the manager's lock), read once the scan is over.
  TScan Scan;
  ForEachShare(*Address, *Mask, 1, [&](TIPv4 First, std::uint32_t Count) {
    Scan.Base = First;
    if (Count > (1U << 26)) // beyond a /6 only the totals are kept
      return;
    Scan.Reports.assign(Count, 0);
  });
  std::mutex EndLock;
  std::condition_variable Ended;
  std::atomic<std::int32_t> Active{0};
  const auto Mirror = [&](std::int32_t Count) {
    std::lock_guard Guard(EndLock);
    Active.store(Count);
    Ended.notify_all();
  };
  const auto MirrorActive = [&](TScanThreadManager* Sender, TIPv4, std::uint32_t) { Mirror(Sender->ActiveThreads); };
  ScanThreadManager->Bind(
      [&](TScanThreadManager*, TIPv4 Ip, const std::string& Mac, const std::string& Name) {
        ++Scan.Total;
        const TIPv4 Offset = Ip - Scan.Base;
        if (Offset < Scan.Reports.size()) {
          if (Scan.Reports[Offset] < 255)
            ++Scan.Reports[Offset];
        } else if (!Scan.Reports.empty()) {
          ++Scan.Outside;
        }
        if (!Mac.empty()) {
          TRow& Row = Scan.Rows[Ip];
          Row.Mac = Mac;
          Row.Name = Name;
          ++Row.Reports;
        }
      },
      MirrorActive, MirrorActive);

  const auto Start = std::chrono::steady_clock::now();
  int Status = 0;
  try {
    ExploreNet(*Address, *Mask, static_cast<std::int32_t>(Threads));
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "vireloc_scan_bench: the scan stopped early: %s\n", Error.what());
    Status = 1;
  }
  {
    std::unique_lock Guard(EndLock);
    Ended.wait(Guard, [&] { return Active.load() == 0; });
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  // Let the threads free themselves before the process ends.
  while (LiveScanThreads() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::size_t Macs = 0;
  std::size_t Names = 0;
  for (const auto& [Ip, Row] : Scan.Rows) {
    Macs += Row.Mac.empty() ? 0U : 1U;
    Names += Row.Name.empty() ? 0U : 1U;
    if (PrintRows && !Row.Mac.empty())
      std::printf("%s\t%s\t%s\n", ShortIPToString(Ip).c_str(), Row.Mac.c_str(), Row.Name.c_str());
  }
  std::printf("threads=%ld seconds=%.3f scanned=%llu macs=%zu names=%zu arp=%s\n", Threads, Seconds,
              static_cast<unsigned long long>(Scan.Total), Macs, Names, ServingName(platform::ArpServing()));
  if (!TruthPath.empty()) {
    const auto Diffs = Differences(Scan, Truth);
    for (const auto& Line : Diffs)
      std::printf("diff\t%s\n", Line.c_str());
    std::printf("differences=%zu\n", Diffs.size());
    if (!Diffs.empty())
      Status = 1;
  }
  return Status;
}
