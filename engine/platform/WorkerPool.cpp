/*
 * Runs queued jobs on threads that Post adds one at a time. One lock guards the queue, the idle
 * count and the stop flag. After Stop sets the flag, workers drain the queue, passing true to each
 * job, and are then joined.
 */
#include "platform/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace vireloc::platform {

TWorkerPool::TWorkerPool(std::size_t Max) : MaxWorkers(std::max<std::size_t>(1, Max)) {}

TWorkerPool::~TWorkerPool() { Stop(); }

bool TWorkerPool::Post(TJob Job)
{
  std::lock_guard Guard(Lock);
  if (Stopping)
    return false;
  // Queued jobs already claim idle workers: with one idle and one queued, 1 >= 1 starts another.
  if (Queue.size() >= Idle && Workers.size() < MaxWorkers) { // no idle worker left for it
    try {
      Workers.emplace_back([this] { Work(); });
      ++Idle;
    } catch (const std::system_error&) {
      if (Workers.empty())
        return false;
    }
  }
  Queue.push_back(std::move(Job));
  Ready.notify_one();
  return true;
}

void TWorkerPool::Stop()
{
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
  }
  Ready.notify_all();
  // No worker is added once Stopping is set.
  for (std::thread& W : Workers)
    if (W.joinable())
      W.join();
}

void TWorkerPool::Work()
{
  std::unique_lock Guard(Lock);
  for (;;) {
    Ready.wait(Guard, [this] { return Stopping || !Queue.empty(); });
    // Stopping alone does not end a worker while jobs remain.
    if (Queue.empty())
      return;
    TJob Job = std::move(Queue.front());
    Queue.pop_front();
    const bool Cancelled = Stopping;
    --Idle;
    Guard.unlock();
    Job(Cancelled);
    Job = nullptr; // what it holds goes outside the lock
    Guard.lock();
    ++Idle;
  }
}

} // namespace vireloc::platform
