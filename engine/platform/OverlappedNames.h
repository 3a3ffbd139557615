// A name service that starts lookups early: Prefetch queues a lookup on a
// pool of workers, and NameOf takes its answer (waiting for it if it is
// still running) or, for an address nobody prefetched, looks it up itself.
// So lookups overlap instead of queueing behind each other, which matters when
// each failed lookup costs seconds (an unreachable DNS server). An answer is
// used once: nothing is kept from one NameOf to the next. Memory is bounded:
// past Capacity prefetched answers, further hints are ignored. Thread-safe.
//
// With Hosts, an address that the system's lookup does not name is asked
// itself (multicast DNS, LLMNR, NetBIOS), without holding a worker: its
// worker is free again as soon as the question is handed over.
#pragma once

#include "platform/HostNameQueries.h"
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
  // answers are dropped after MaxAge. Hosts: none to use the system alone.
  explicit TOverlappedNames(std::shared_ptr<TNameService> Inner, std::size_t Workers = 32, std::size_t Capacity = 4096,
                            TClock::duration MaxAge = std::chrono::seconds(60),
                            std::unique_ptr<THostNameQueries> Hosts = nullptr);
  ~TOverlappedNames() override;
  TOverlappedNames(const TOverlappedNames&) = delete;
  TOverlappedNames& operator=(const TOverlappedNames&) = delete;

  std::string NameOf(TIPv4 Address) override;
  void Prefetch(TIPv4 Address) override;
  ENameSource SourceOf(TIPv4 Address) override;

private:
  struct TEntry {
    bool Done = false;
    TSourcedName Answer;
    TClock::time_point Added;
  };
  void LookUp(TIPv4 Address);
  void Finish(TIPv4 Address, TSourcedName Answer);
  // The answer given out for Address, its source kept for SourceOf.
  std::string Give(TIPv4 Address, TSourcedName Answer);
  void ExpireLocked(TClock::time_point Now);

  const std::shared_ptr<TNameService> Inner;
  const std::size_t Capacity;
  const TClock::duration MaxAge;

  std::mutex Lock;
  std::condition_variable Finished;
  std::map<TIPv4, TEntry> Entries; // prefetched: running, queued, being asked or answered
  std::map<TIPv4, ENameSource> Given; // the source of the last name given out for each address
  bool Stopping = false;
  std::unique_ptr<THostNameQueries> Hosts; // its answers come back into Finish
  TWorkerPool Pool; // last: its jobs use everything above
};

} // namespace vireloc::platform
