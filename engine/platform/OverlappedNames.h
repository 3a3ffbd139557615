// A name service that starts lookups early: Prefetch queues a lookup on a
// pool of workers, and NameOf takes its answer (waiting for it if it is
// still running); for an address nobody prefetched it starts one the same
// way, or looks it up itself when no worker or no room is left.
// So lookups overlap instead of queueing behind each other, which matters when
// each failed lookup costs seconds (an unreachable DNS server). An answer is
// used once: nothing is kept from one NameOf to the next. Memory is bounded:
// past Capacity prefetched answers, further hints are ignored. Thread-safe.
//
// With Hosts, an address that the system's lookup does not name is asked
// itself (multicast DNS, LLMNR, NetBIOS), without holding a worker: its
// worker is free again as soon as the question is handed over.
//
// Lost queries: once the system has answered a few lookups (TStragglers:
// AnswersSeen), so that its usual time to answer is known, a prefetched
// lookup still unanswered after HedgeAfter (at least, and Factor times that
// usual time) is started once more, a fresh query, and so on every
// HedgeAfter, at most MaxRunning at once for one address and a quarter of
// the workers for all. The first answer wins. After GiveUpAfter (at least,
// and Hedges times HedgeAfter) with none, the address counts as unnamed by
// the system (its host is still asked), though its lookups may still run.
// So a server that loses queries costs a second or so, not the resolver's
// whole wait (glibc: 5 s per try, 2 tries); a server that never answers, or
// answers slowly, is waited for as the resolver waits.
#pragma once

#include "platform/HostNameQueries.h"
#include "platform/NetServices.h"
#include "platform/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vireloc::platform {

// The lost-query rule's settings (see above).
struct TNameStragglers {
  std::size_t AnswersSeen = 3; // answered lookups before any is started again
  std::chrono::steady_clock::duration HedgeAfter = std::chrono::milliseconds(500);
  std::chrono::steady_clock::duration GiveUpAfter = std::chrono::seconds(3);
  int Factor = 10; // HedgeAfter: at least this many times the usual time to answer
  int Hedges = 6; // GiveUpAfter: at least this many HedgeAfter
  int MaxRunning = 6;
};

class TOverlappedNames final : public TNameService {
public:
  using TClock = std::chrono::steady_clock;

  using TStragglers = TNameStragglers;

  // Workers: lookups running at once for prefetches (started on demand).
  // Capacity: prefetched answers kept at most, taken or not. Unclaimed
  // answers are dropped after MaxAge. Hosts: none to use the system alone.
  explicit TOverlappedNames(std::shared_ptr<TNameService> Inner, std::size_t Workers = 32, std::size_t Capacity = 4096,
                            TClock::duration MaxAge = std::chrono::seconds(60),
                            std::unique_ptr<THostNameQueries> Hosts = nullptr, TStragglers Stragglers = {});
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
    TClock::time_point Added; // its first lookup's start, until it is done
    std::uint64_t Id = 0; // its lookups' own: a lookup of an earlier entry of the address is not its
    int Running = 0; // the system's lookups of it in flight
    TClock::time_point LastStart; // its latest lookup's
    bool ToHosts = false; // the system's part is over: its host is asked, or it is done
  };
  struct TTimes {
    TClock::duration HedgeAfter, GiveUpAfter;
  };
  void LookUp(TIPv4 Address, std::uint64_t Id, bool Again);
  // Under Lock: one more lookup of Address by a worker; false when none could start.
  bool StartLocked(TIPv4 Address, TEntry& E, bool Again, TClock::time_point Now);
  // The system's part of Address is over without a name: its host is asked, or it is done.
  void SystemGaveNone(TIPv4 Address);
  void Finish(TIPv4 Address, TSourcedName Answer);
  // Under Lock: the times of the lost-query rule, once the system's usual time to answer is known.
  std::optional<TTimes> TimesLocked() const;
  bool UsualTimeKnownLocked() const; // enough answered lookups for it
  void Watch(); // the watcher thread: starts lookups again, gives them up
  // The answer given out for Address, its source kept for SourceOf.
  std::string Give(TIPv4 Address, TSourcedName Answer);
  void ExpireLocked(TClock::time_point Now);

  const std::shared_ptr<TNameService> Inner;
  const std::size_t Capacity;
  const TClock::duration MaxAge;
  const TStragglers Stragglers;
  const std::size_t MaxAgain; // lookups started again, running at once, all addresses together

  std::mutex Lock;
  std::condition_variable Finished;
  std::map<TIPv4, TEntry> Entries; // prefetched: running, queued, being asked or answered
  std::map<TIPv4, ENameSource> Given; // the source of the last name given out for each address
  bool Stopping = false;
  std::deque<TClock::duration> AnswerTimes; // of the system's last answered lookups
  std::size_t AgainRunning = 0;
  std::uint64_t LastId = 0;
  std::condition_variable WatchWake;
  bool WatcherIdle = true; // waiting for no time: a new lookup must wake it
  std::unique_ptr<THostNameQueries> Hosts; // its answers come back into Finish
  TWorkerPool Pool; // its jobs use everything above
  std::thread Watcher; // last: it uses everything above
};

} // namespace vireloc::platform
