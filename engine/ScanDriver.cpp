/*
 * Runs a subnet scan through the shared manager and works out when it has gone idle. Start resets
 * the scan's state and splits the range; the manager's callbacks then mirror its thread count into
 * Active and pass results to the listener. Both EndSplit and ThreadEnd test for idleness, since
 * either the split or the last share may finish last. Callbacks arrive under the manager's lock
 * and then take Lock, which is released before the listener is called.
 */
#include "ScanDriver.h"

#include "HostProbes.h"
#include "ScanThread.h"
#include "SubnetSplit.h"
#include "platform/NetServices.h"

namespace vireloc {

TScanDriver::TScanDriver(TScanListener& L) : Listener(L) {}

TScanDriver::~TScanDriver()
{
  // The bound callbacks capture this, so they must be cleared before the object goes; the
  // manager's Unbind takes its lock and so waits out a running handler.
  if (Bound)
    Unbind();
}

void TScanDriver::Bind()
{
  if (!ScanThreadManager)
    ScanThreadManager = new TScanThreadManager; // the process's one manager, never destroyed
  ScanThreadManager->Bind(
      [this](TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name) {
        Result(Sender, Address, Mac, Name);
      },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadStart(Sender, First, Count); },
      [this](TScanThreadManager* Sender, TIPv4 First, std::uint32_t Count) { ThreadEnd(Sender, First, Count); });
  Bound = true;
}

void TScanDriver::Unbind()
{
  if (Bound && ScanThreadManager)
    ScanThreadManager->Unbind();
  Bound = false;
}

std::uint64_t TScanDriver::ScanTotal(TIPv4 Address, TIPv4 Mask)
{
  std::uint64_t Total = 0;
  ForEachShare(Address, Mask, 1, [&Total](TIPv4, std::uint32_t Count) { Total += Count; });
  return Total;
}

void TScanDriver::Start(TIPv4 Address, TIPv4 Mask, int Threads)
{
  {
    std::lock_guard Guard(Lock);
    SplitEnded = false;
    IdleReported = false;
    IdleTold = false;
    Answered.clear();
    // This destroys the list Conflicts returned, so a reference kept from an earlier scan dangles
    // from here on.
    Gathered.reset();
  }
  // From here on the scan goes idle whatever fails: the split's end follows
  // its last start, and idle comes once every started thread has ended.
  try {
    Listener.TotalKnown(ScanTotal(Address, Mask));
    // A new record of the answers, for conflicts. On the first scan this makes
    // the ARP service, which may start a thread of its own.
    platform::ArpService().ForgetAnswers();
    ExploreNet(Address, Mask, Threads);
  } catch (...) {
    EndSplit();
    throw;
  }
  EndSplit();
}

bool TScanDriver::TakeIdle()
{
  // A zero count alone is not enough: the first share may end before the second starts, and
  // SplitEnded keeps that gap from passing as idle.
  if (IdleReported || !SplitEnded || Active != 0)
    return false;
  IdleReported = true;
  return true;
}

void TScanDriver::ReportIdle()
{
  Listener.ScanIdle();
  {
    std::lock_guard Guard(Lock);
    IdleTold = true;
  }
  Idled.notify_all();
}

void TScanDriver::EndSplit()
{
  bool Idle = false;
  {
    std::lock_guard Guard(Lock);
    SplitEnded = true;
    Idle = TakeIdle();
  }
  if (Idle)
    ReportIdle();
}

bool TScanDriver::WaitIdle(std::chrono::milliseconds Timeout)
{
  std::unique_lock Guard(Lock);
  return Idled.wait_for(Guard, Timeout, [this] { return IdleTold; });
}

const std::vector<TAddressMacs>& TScanDriver::Conflicts()
{
  std::lock_guard Guard(Lock);
  if (!Gathered) {
    Gathered.emplace();
    auto& Arp = platform::ArpService();
    for (const TIPv4 Address : Answered)
      if (auto Others = Arp.OtherMacs(Address); !Others.empty())
        Gathered->push_back({Address, std::move(Others)});
  }
  return *Gathered;
}

std::vector<TMacBytes> TScanDriver::OtherMacs(TIPv4 Address) { return platform::ArpService().OtherMacs(Address); }

std::optional<TProbeAnswer> TScanDriver::Probe(TIPv4 Address)
{
  const std::string Text = ShortIPToString(Address);
  const auto Mac = ParseMac(MacFromIP(Text));
  if (!Mac)
    return std::nullopt;
  return TProbeAnswer{*Mac, IPAddrToName(Text)};
}

void TScanDriver::Result(TScanThreadManager*, TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  const auto Bytes = ParseMac(Mac);
  if (Bytes) {
    std::lock_guard Guard(Lock);
    Answered.push_back(Address);
  }
  Listener.AnswerReady(Address, Bytes, Name);
}

void TScanDriver::ThreadStart(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  {
    std::lock_guard Guard(Lock);
    Active = Sender->ActiveThreads;
  }
  Listener.ShareStarted(FirstAddress, AddressCount, Sender->ActiveThreads);
}

void TScanDriver::ThreadEnd(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  // ShareEnded goes out before the idle test, so ScanIdle cannot overtake it.
  Listener.ShareEnded(FirstAddress, AddressCount, Sender->ActiveThreads);
  bool Idle = false;
  {
    std::lock_guard Guard(Lock);
    Active = Sender->ActiveThreads;
    Idle = TakeIdle();
  }
  if (Idle)
    ReportIdle();
}

} // namespace vireloc
