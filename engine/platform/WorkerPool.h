// Jobs run on a pool of threads started on demand: a job goes to an idle
// worker, or to a new one while the pool has fewer than MaxWorkers. For work
// that blocks a thread for its whole length (a neighbour-table resolution, a
// name lookup), so that such jobs overlap. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vireloc::platform {

class TWorkerPool {
public:
  // A job. Cancelled: the pool stopped before it could run; it only gives
  // up what it stands for (its askers must not wait for it).
  using TJob = std::function<void(bool Cancelled)>;

  explicit TWorkerPool(std::size_t MaxWorkers);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Queues Job. False when it will not run: the pool stops, or it has no
  // worker and none could be created.
  bool Post(TJob Job);

  // Refuses further jobs, calls the queued ones cancelled and waits for the
  // running ones. Called by the owner before what the jobs use goes away.
  void Stop();

private:
  void Work();

  const std::size_t MaxWorkers;
  std::mutex Lock;
  std::condition_variable Ready;
  std::deque<TJob> Queue;
  std::size_t Idle = 0; // workers waiting for a job
  bool Stopping = false;
  std::vector<std::thread> Workers;
};

} // namespace vireloc::platform
