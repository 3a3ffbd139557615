// Scan threads and their manager. Each TScanThread probes one contiguous range
// of addresses in ascending order and reports every address once, and then the
// end of its range, to the manager (a silent address is reported once its late
// answer can no longer come, so after later ones when the ARP service tells
// of late answers), which passes starts, results and ends on to one
// listener. Every notification runs with the manager's lock held, so at most
// one runs at a time; a handler must never wait for the UI thread.
#pragma once

#include "AddressText.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vireloc {

class TScanThreadManager;

// (Sender, Address, MAC text, name text); empty texts mean "none".
using TScanResultEvent =
    std::function<void(TScanThreadManager* Sender, TIPv4 Address, const std::string& Mac, const std::string& Name)>;
// (Sender, FirstAddress, AddressCount) of one thread's range.
using TScanRangeEvent = std::function<void(TScanThreadManager* Sender, TIPv4 FirstAddress, std::uint32_t AddressCount)>;

class TScanThreadManager {
public:
  TScanThreadManager() = default;
  virtual ~TScanThreadManager() = default;
  TScanThreadManager(const TScanThreadManager&) = delete;
  TScanThreadManager& operator=(const TScanThreadManager&) = delete;

  // Sets the three notifications together, under the lock: every notification
  // raised from then on goes to them; an empty one is skipped. Not from a handler.
  void Bind(TScanResultEvent OnResult, TScanRangeEvent OnThreadStart, TScanRangeEvent OnThreadEnd);
  // Clears the three notifications, under the lock. Once it returns no handler
  // runs (one running has ended) and none will. Not from a handler.
  void Unbind();

  // Threads started and not yet finished. Changes only under the lock; a handler
  // of OnThreadStart/OnThreadEnd reads it directly (it runs under the lock) and
  // sees the count after its own start or end. Elsewhere use ActiveThreadsNow().
  std::int32_t ActiveThreads = 0;

  // Starts one scan thread for (FirstAddress, AddressCount) and raises
  // OnThreadStart. If the thread cannot be created, the error (std::system_error)
  // propagates with the lock released, ActiveThreads unchanged and nothing raised.
  // An empty range (IsEmptyRange) needs no thread: its start and then its end
  // are raised here, on the caller's thread, ActiveThreads rising and falling.
  void StartScanThread(TIPv4 FirstAddress, std::uint32_t AddressCount);

  // Called by a scan thread for every probed address, and once at its end.
  void ReportResult(TIPv4 Address, const std::string& Mac, const std::string& Name);
  void ThreadFinished(TIPv4 FirstAddress, std::uint32_t AddressCount);

  // ActiveThreads read under the lock, for callers that are not handlers.
  std::int32_t ActiveThreadsNow();

private:
  // Serialises ActiveThreads, the binding and every notification. Never taken
  // twice by one operation.
  std::mutex Lock;
  // Set by Bind; unset notifications are skipped.
  TScanResultEvent OnResult;
  TScanRangeEvent OnThreadStart;
  TScanRangeEvent OnThreadEnd;
};

// The one manager of the process, created by the window and never destroyed.
extern TScanThreadManager* ScanThreadManager;

// One worker: created suspended, started once by the manager, runs Execute over
// its range and then frees itself. Nothing stops or waits for it.
class TScanThread {
public:
  TScanThread(TIPv4 FirstAddress, std::uint32_t AddressCount);
  TScanThread(const TScanThread&) = delete;
  TScanThread& operator=(const TScanThread&) = delete;

  TScanThreadManager* Manager = nullptr; // set before Start; not owned
  const TIPv4 FirstAddress;
  const std::uint32_t AddressCount;

  // Creates the operating-system thread, which runs Execute and then deletes
  // this object. Throws std::system_error if the thread cannot be created, in
  // which case the caller still owns the object.
  void Start();

private:
  ~TScanThread();
  void Execute();
  void Report(TIPv4 Address, const std::string& Mac);
  friend class TScanThreadManager; // frees a thread that could not be started
};

// How TScanThread::Start creates its operating-system thread: runs Body on a
// new detached thread, or throws std::system_error when none can be created.
// The default uses std::thread; the testing library installs one that can be
// made to fail, to reach the error paths. Safe to change at any time: each
// Start uses the launcher installed when it runs. nullptr: the default again.
using TThreadLauncher = void (*)(std::function<void()> Body);
void SetThreadLauncher(TThreadLauncher Launcher);

// Whether a thread's range holds no address to probe: a count of 0, a range
// running past 255.255.255.255, and (0, 0), whose last address would wrap to
// 255.255.255.255 and cover every address.
bool IsEmptyRange(TIPv4 FirstAddress, std::uint32_t AddressCount);

// Number of scan threads whose object still exists (started and not yet freed):
// while it is above 0, ending the process must not run static destructors.
int LiveScanThreads();

} // namespace vireloc
