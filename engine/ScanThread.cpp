#include "ScanThread.h"

#include "HostProbes.h"
#include "platform/NetServices.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>
#include <system_error>
#include <thread>
#include <utility>

namespace vireloc {

TScanThreadManager* ScanThreadManager = nullptr;

namespace {
std::atomic<int> LiveThreads{0};

void LaunchDetached(std::function<void()> Body) { std::thread(std::move(Body)).detach(); }
std::atomic<TThreadLauncher> Launcher{LaunchDetached};
} // namespace

int LiveScanThreads() { return LiveThreads.load(); }

bool IsEmptyRange(TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  const TIPv4 Last = FirstAddress + AddressCount - 1; // modulo 2^32
  return Last < FirstAddress || AddressCount == 0;
}

void SetThreadLauncher(TThreadLauncher L) { Launcher.store(L != nullptr ? L : LaunchDetached); }

void TScanThreadManager::Bind(TScanResultEvent Result, TScanRangeEvent ThreadStart, TScanRangeEvent ThreadEnd)
{
  std::lock_guard Guard(Lock);
  OnResult = std::move(Result);
  OnThreadStart = std::move(ThreadStart);
  OnThreadEnd = std::move(ThreadEnd);
}

void TScanThreadManager::Unbind() { Bind(nullptr, nullptr, nullptr); }

void TScanThreadManager::StartScanThread(TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  if (IsEmptyRange(FirstAddress, AddressCount)) {
    // Nothing to probe: no operating-system thread. The share still starts and
    // ends as one would, in that order: its end follows once the start's
    // notification has returned, as the end of a thread that probes nothing.
    {
      std::lock_guard Guard(Lock);
      ++ActiveThreads;
      if (OnThreadStart) {
        try {
          OnThreadStart(this, FirstAddress, AddressCount);
        } catch (...) {
          --ActiveThreads;
          throw;
        }
      }
    }
    ThreadFinished(FirstAddress, AddressCount);
    return;
  }
  std::lock_guard Guard(Lock);
  auto* Thread = new TScanThread(FirstAddress, AddressCount);
  Thread->Manager = this;
  try {
    Thread->Start();
  } catch (...) {
    delete Thread;
    throw;
  }
  ++ActiveThreads;
  if (OnThreadStart)
    OnThreadStart(this, FirstAddress, AddressCount);
}

void TScanThreadManager::ReportResult(TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  std::lock_guard Guard(Lock);
  if (OnResult)
    OnResult(this, Address, Mac, Name);
}

void TScanThreadManager::ThreadFinished(TIPv4 FirstAddress, std::uint32_t AddressCount)
{
  std::lock_guard Guard(Lock);
  --ActiveThreads;
  if (OnThreadEnd)
    OnThreadEnd(this, FirstAddress, AddressCount);
}

std::int32_t TScanThreadManager::ActiveThreadsNow()
{
  std::lock_guard Guard(Lock);
  return ActiveThreads;
}

TScanThread::TScanThread(TIPv4 First, std::uint32_t Count) : FirstAddress(First), AddressCount(Count)
{
  LiveThreads.fetch_add(1);
}

TScanThread::~TScanThread() { LiveThreads.fetch_sub(1); }

void TScanThread::Start()
{
  Launcher.load()([this] {
    Execute();
    delete this;
  });
}

// Reports Address with the MAC that came for it (none: silent) and, when one came, its name.
void TScanThread::Report(TIPv4 Address, const std::string& Mac)
{
  const std::string Name = Mac.empty() ? std::string() : IPAddrToName(ShortIPToString(Address));
  Manager->ReportResult(Address, Mac, Name);
}

// Each address is reported once. A silent one is held back while its late
// answer may still come (the service's late window), and reported with that
// answer if one came: so the results of silent addresses may come after
// those of later addresses that answered. At the end of the walk, the ones
// still held get one more request, waited for until their late window ends,
// when the scan has seen late answers.
void TScanThread::Execute()
{
  using TClock = std::chrono::steady_clock;
  const TIPv4 Last = FirstAddress + AddressCount - 1; // modulo 2^32
  if (!IsEmptyRange(FirstAddress, AddressCount)) {
    auto& Arp = vireloc::platform::ArpService();
    const auto Window = Arp.LateWindow();
    std::deque<std::pair<TIPv4, TClock::time_point>> Held; // silent, ascending, since when
    const auto ReportLate = [&](TIPv4 Address, const std::optional<TMacBytes>& Mac) {
      Report(Address, Mac ? MacBytesToString(*Mac) : std::string());
    };
    Arp.BeginRange(FirstAddress, AddressCount);
    bool Walked = false;
    try {
      for (TIPv4 Address = FirstAddress;; ++Address) {
        const std::string Mac = MacFromIP(ShortIPToString(Address));
        if (Mac.empty() && Window.count() > 0)
          Held.emplace_back(Address, TClock::now());
        else
          Report(Address, Mac);
        for (const auto Now = TClock::now(); !Held.empty() && Now - Held.front().second >= Window; Held.pop_front())
          ReportLate(Held.front().first, Arp.LateAnswer(Held.front().first));
        if (Address == Last)
          break;
      }
      Walked = true;
      Arp.WalkEnded();
      if (!Held.empty())
        Arp.AwaitLate(Held.back().second + Window);
      std::vector<vireloc::platform::TArpService::TLateWait> Silent;
      for (const auto& [Address, Since] : Held)
        Silent.emplace_back(Address, Since + Window);
      const auto Again = Arp.AskAgain(Silent);
      for (std::size_t I = 0; I < Silent.size(); ++I)
        ReportLate(Silent[I].first, I < Again.size() ? Again[I] : std::nullopt);
    } catch (...) {
      // A handler's error ends the walk; the end is still reported below, so
      // ActiveThreads can never stay too high.
    }
    if (!Walked)
      Arp.WalkEnded();
    Arp.EndRange(FirstAddress, AddressCount);
  }
  try {
    Manager->ThreadFinished(FirstAddress, AddressCount);
  } catch (...) {
    // Nobody is left to report it to: an exception leaving a thread ends the process.
  }
}

} // namespace vireloc
