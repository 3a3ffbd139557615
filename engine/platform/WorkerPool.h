// Jobs run on a pool of threads started on demand: a job goes to an idle
// worker, or to a new one while the pool has fewer than MaxWorkers. For work
// that blocks a thread for its whole length (a name lookup), so that such
// jobs overlap. A worker idle for IdleLife ends, so that a burst of jobs (a
// scan where thousands of hosts answered) leaves no crowd of threads behind.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vireloc::platform {

class TWorkerPool {
public:
  // A job. Cancelled: the pool stopped before it could run; it only gives
  // up what it stands for (its askers must not wait for it).
  using TJob = std::function<void(bool Cancelled)>;

  explicit TWorkerPool(std::size_t MaxWorkers, std::chrono::milliseconds IdleLife = std::chrono::seconds(30));
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Queues Job. False when it will not run: the pool stops, or it has no
  // worker and none could be created.
  bool Post(TJob Job);

  // Refuses further jobs, calls the queued ones cancelled and waits for the
  // running ones. Called by the owner before what the jobs use goes away.
  void Stop();

  // Workers alive now (running a job or idle).
  std::size_t Workers();

private:
  struct TWorker {
    std::thread Thread;
    bool Ended = false; // its body has returned, or is about to: join it
  };
  void Work(TWorker& Self);
  // Under Lock: joins the workers that have ended.
  void ReapLocked();

  const std::size_t MaxWorkers;
  const std::chrono::milliseconds IdleLife;
  std::mutex Lock;
  std::condition_variable Ready;
  std::deque<TJob> Queue;
  std::size_t Idle = 0; // workers waiting for a job
  std::size_t Alive = 0; // workers whose body has not ended
  bool Stopping = false;
  std::list<TWorker> Pool; // stable addresses: each worker refers to its own entry
};

} // namespace vireloc::platform
