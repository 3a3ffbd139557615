// A name service that starts lookups early: Prefetch queues a lookup on a
// small pool of workers, and NameOf takes its answer (waiting for it if it is
// still running) or, for an address nobody prefetched, looks it up itself.
// So lookups overlap instead of queueing behind each other, which matters when
// each failed lookup costs seconds (an unreachable DNS server). An answer is
// used once: nothing is kept from one NameOf to the next. Memory is bounded:
// past Capacity prefetched answers, further hints are ignored. Thread-safe.
#pragma once

#include "platform/NetServices.h"
#include "platform/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

namespace vireloc::platform {

class TOverlappedNames final : public TNameService {
public:
  using TClock = std::chrono::steady_clock;

  // Workers: lookups running at once for prefetches (started on demand).
  // Capacity: prefetched answers kept at most, taken or not. Unclaimed
  // answers are dropped after MaxAge.
  explicit TOverlappedNames(std::shared_ptr<TNameService> Inner, std::size_t Workers = 32, std::size_t Capacity = 4096,
                            TClock::duration MaxAge = std::chrono::seconds(60));
  ~TOverlappedNames() override;
  TOverlappedNames(const TOverlappedNames&) = delete;
  TOverlappedNames& operator=(const TOverlappedNames&) = delete;

  std::string NameOf(TIPv4 Address) override;
  void Prefetch(TIPv4 Address) override;

private:
  struct TEntry {
    bool Done = false;
    std::string Name;
    TClock::time_point Added;
  };
  void LookUp(TIPv4 Address);
  void ExpireLocked(TClock::time_point Now);

  const std::shared_ptr<TNameService> Inner;
  const std::size_t Capacity;
  const TClock::duration MaxAge;

  std::mutex Lock;
  std::condition_variable Finished;
  std::map<TIPv4, TEntry> Entries; // prefetched: running, queued or answered
  bool Stopping = false;
  TWorkerPool Pool; // last: its jobs use everything above
};

} // namespace vireloc::platform
