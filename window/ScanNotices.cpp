#include "ScanNotices.h"

void TScanNotices::Push(TScanNotice Notice)
{
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    Queue.push_back(std::move(Notice));
  }
  if (WasEmpty && Wake)
    Wake();
}

std::vector<TScanNotice> TScanNotices::TakeAll()
{
  std::lock_guard Guard(Lock);
  std::vector<TScanNotice> Taken;
  Taken.swap(Queue);
  return Taken;
}
