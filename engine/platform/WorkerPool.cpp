#include "platform/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace vireloc::platform {

TWorkerPool::TWorkerPool(std::size_t Max, std::chrono::milliseconds Life)
    : MaxWorkers(std::max<std::size_t>(1, Max)), IdleLife(Life)
{}

TWorkerPool::~TWorkerPool() { Stop(); }

void TWorkerPool::ReapLocked()
{
  // An ended worker holds the lock no more (it set Ended under it, then
  // returned), so joining it here waits for nothing but its return.
  for (auto It = Pool.begin(); It != Pool.end();) {
    if (It->Ended) {
      It->Thread.join();
      It = Pool.erase(It);
    } else {
      ++It;
    }
  }
}

bool TWorkerPool::Post(TJob Job)
{
  std::lock_guard Guard(Lock);
  if (Stopping)
    return false;
  ReapLocked();
  if (Queue.size() >= Idle && Alive < MaxWorkers) { // no idle worker left for it
    try {
      TWorker& W = Pool.emplace_back();
      W.Thread = std::thread([this, &W] { Work(W); });
      ++Idle;
      ++Alive;
    } catch (const std::system_error&) {
      Pool.pop_back();
      if (Alive == 0)
        return false;
    }
  }
  Queue.push_back(std::move(Job));
  Ready.notify_one();
  return true;
}

void TWorkerPool::Stop()
{
  std::list<TWorker> Joining;
  {
    std::lock_guard Guard(Lock);
    Stopping = true;
    Joining.splice(Joining.end(), Pool); // no worker is added once Stopping is set
  }
  Ready.notify_all();
  for (TWorker& W : Joining)
    if (W.Thread.joinable())
      W.Thread.join();
}

std::size_t TWorkerPool::Workers()
{
  std::lock_guard Guard(Lock);
  return Alive;
}

void TWorkerPool::Work(TWorker& Self)
{
  std::unique_lock Guard(Lock);
  for (;;) {
    Ready.wait_for(Guard, IdleLife, [this] { return Stopping || !Queue.empty(); });
    if (Queue.empty()) { // stopping, or idle for its whole life
      --Idle;
      --Alive;
      Self.Ended = true;
      return;
    }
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
