#include "ScanThread.h"

#include "HostProbes.h"
#include "platform/NetServices.h"

#include <atomic>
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

void TScanThread::Execute()
{
  const TIPv4 Last = FirstAddress + AddressCount - 1; // modulo 2^32
  if (!IsEmptyRange(FirstAddress, AddressCount)) {
    auto& Arp = vireloc::platform::ArpService();
    Arp.BeginRange(FirstAddress, AddressCount);
    try {
      for (TIPv4 Address = FirstAddress;; ++Address) {
        const std::string Text = ShortIPToString(Address);
        const std::string Mac = MacFromIP(Text);
        const std::string Name = Mac.empty() ? std::string() : IPAddrToName(Text);
        Manager->ReportResult(Address, Mac, Name);
        if (Address == Last)
          break;
      }
    } catch (...) {
      // A handler's error ends the walk; the end is still reported below, so
      // ActiveThreads can never stay too high.
    }
    Arp.EndRange(FirstAddress, AddressCount);
  }
  try {
    Manager->ThreadFinished(FirstAddress, AddressCount);
  } catch (...) {
    // Nobody is left to report it to: an exception leaving a thread ends the process.
  }
}

} // namespace vireloc
