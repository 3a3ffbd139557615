#include "ScanRun.h"

#include "ScanDriver.h"
#include "ScanThread.h"

#include <atomic>
#include <exception>
#include <thread>
#include <unordered_map>

namespace vireloc::cli {

namespace {

// Counts and keeps the results; the driver calls it under the manager's
// lock, one at a time.
class TRunListener final : public TScanListener {
public:
  TRunListener(TScanRun& Into, bool KeepAll) : Run(Into), KeepSilent(KeepAll) {}

  std::atomic<std::uint64_t> Total{0};
  std::atomic<std::uint64_t> Asked{0};
  std::atomic<std::uint64_t> Found{0};
  // The first share's start: the scan's time runs from there, after the ARP
  // service was made. Set on the thread that starts the scan.
  std::optional<std::chrono::steady_clock::time_point> Began;

private:
  void TotalKnown(std::uint64_t All) override { Total = All; }
  void AnswerReady(TIPv4 Address, const std::optional<TMacBytes>& Mac, const std::string& Name) override
  {
    ++Run.Reported;
    Asked.fetch_add(1, std::memory_order_relaxed);
    if (Mac)
      Found.fetch_add(1, std::memory_order_relaxed);
    if (Mac || KeepSilent)
      Run.Results.push_back({Address,
                             Mac,
                             Name,
                             {},
                             Name.empty() ? platform::ENameSource::None : platform::NameService().SourceOf(Address)});
  }
  void ShareStarted(TIPv4, std::uint32_t, std::int32_t) override
  {
    if (!Began)
      Began = std::chrono::steady_clock::now();
  }
  void ShareEnded(TIPv4, std::uint32_t, std::int32_t) override {}
  void ScanIdle() override {}

  TScanRun& Run;
  const bool KeepSilent;
};

} // namespace

TScanRun RunScan(TIPv4 Address, TIPv4 Mask, std::int32_t Threads, bool KeepSilent,
                 const std::function<void(const TScanProgress&)>& OnProgress, std::chrono::milliseconds Interval)
{
  TScanRun Run;
  TRunListener Listener(Run, KeepSilent);
  TScanDriver Driver(Listener);
  Driver.Bind();
  const auto Start = std::chrono::steady_clock::now();
  const auto Elapsed = [&Start, &Listener] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Listener.Began.value_or(Start)).count();
  };
  std::exception_ptr Failure;
  try {
    Driver.Start(Address, Mask, Threads);
  } catch (...) {
    Failure = std::current_exception();
  }
  while (!Driver.WaitIdle(Interval))
    if (OnProgress)
      OnProgress({Listener.Asked.load(), Listener.Total.load(), Listener.Found.load(), Elapsed()});
  Run.Seconds = Elapsed();
  Driver.Unbind();
  // The threads free themselves just after their end's report.
  while (LiveScanThreads() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (Failure)
    std::rethrow_exception(Failure);
  std::unordered_map<TIPv4, const std::vector<TMacBytes>*> Conflicts;
  for (const TAddressMacs& Conflict : Driver.Conflicts())
    Conflicts.emplace(Conflict.Address, &Conflict.Others);
  for (TScanResult& Result : Run.Results)
    if (const auto It = Conflicts.find(Result.Address); Result.Mac && It != Conflicts.end())
      Result.OtherMacs = *It->second;
  return Run;
}

} // namespace vireloc::cli
