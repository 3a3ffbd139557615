#include "ScanRun.h"

#include "ScanThread.h"
#include "SubnetSplit.h"
#include "platform/NetServices.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace vireloc::cli {

std::uint64_t RangeSize(TIPv4 Address, TIPv4 Mask)
{
  std::uint64_t Total = 0;
  ForEachShare(Address, Mask, 1, [&Total](TIPv4, std::uint32_t Count) { Total += Count; });
  return Total;
}

TScanRun RunScan(TIPv4 Address, TIPv4 Mask, std::int32_t Threads, bool KeepSilent,
                 const std::function<void(const TScanProgress&)>& OnProgress, std::chrono::milliseconds Interval)
{
  if (!ScanThreadManager)
    ScanThreadManager = new TScanThreadManager(); // the process's one manager, never destroyed
  TScanRun Run;
  std::atomic<std::uint64_t> Asked{0};
  std::atomic<std::uint64_t> Found{0};
  std::mutex EndLock;
  std::condition_variable Ended;
  std::int32_t Active = 0; // under EndLock
  const auto Mirror = [&](TScanThreadManager* Sender, TIPv4, std::uint32_t) {
    std::lock_guard Guard(EndLock);
    Active = Sender->ActiveThreads;
    Ended.notify_all();
  };
  // Results arrive under the manager's lock, one at a time.
  ScanThreadManager->Bind(
      [&](TScanThreadManager*, TIPv4 Ip, const std::string& Mac, const std::string& Name) {
        ++Run.Reported;
        Asked.fetch_add(1, std::memory_order_relaxed);
        if (!Mac.empty())
          Found.fetch_add(1, std::memory_order_relaxed);
        if (!Mac.empty() || KeepSilent)
          Run.Results.push_back({Ip, Mac, Name, {}});
      },
      Mirror, Mirror);

  const std::uint64_t Total = RangeSize(Address, Mask);
  platform::ArpService().ForgetAnswers();
  const auto Start = std::chrono::steady_clock::now();
  const auto Elapsed = [&Start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  };
  std::exception_ptr Failure;
  try {
    ExploreNet(Address, Mask, Threads);
  } catch (...) {
    Failure = std::current_exception();
  }
  {
    std::unique_lock Guard(EndLock);
    // Every start and end has mirrored the manager's count into Active (the
    // starts on this thread, before ExploreNet returned).
    while (Active > 0) {
      if (Ended.wait_for(Guard, Interval, [&Active] { return Active == 0; }))
        break;
      if (OnProgress) {
        Guard.unlock();
        OnProgress({Asked.load(), Total, Found.load(), Elapsed()});
        Guard.lock();
      }
    }
  }
  Run.Seconds = Elapsed();
  ScanThreadManager->Unbind();
  // The threads free themselves just after their end's report.
  while (LiveScanThreads() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (Failure)
    std::rethrow_exception(Failure);
  auto& Arp = platform::ArpService();
  for (TScanResult& Result : Run.Results)
    if (!Result.Mac.empty())
      for (const TMacBytes& Other : Arp.OtherMacs(Result.Address))
        Result.OtherMacs.push_back(MacBytesToString(Other));
  return Run;
}

} // namespace vireloc::cli
