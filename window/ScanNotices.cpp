/*
 * Gathers notices from several threads under one mutex and hands them over as a whole batch. Push
 * queues a notice as it is, while PushResult first tries to fold a result into the last one
 * queued. Whichever finds the queue empty calls Wake, and TakeAll arms the next wake.
 */
#include "ScanNotices.h"

using namespace vireloc;

void TScanNotices::Wake()
{
  // exchange returns the former value, so of several threads arriving together only one emits.
  if (!Woken.exchange(true, std::memory_order_acq_rel))
    emit Waiting();
}

void TScanNotices::Push(TScanNotice Notice)
{
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    Queue.push_back(std::move(Notice));
  }
  // Called once the lock is released: a slot run directly could call TakeAll, which takes the same
  // non-recursive mutex.
  if (WasEmpty)
    Wake();
}

void TScanNotices::SetFilters(bool ShowMacLess, bool ShowNameLess)
{
  MacLessShown.store(ShowMacLess, std::memory_order_relaxed);
  NameLessShown.store(ShowNameLess, std::memory_order_relaxed);
}

void TScanNotices::PushResult(TIPv4 Address, const std::optional<TMacBytes>& Mac, const std::string& Name,
                              vireloc::platform::ENameSource Source)
{
  const bool Row = Listed(MacLessShown.load(std::memory_order_relaxed), NameLessShown.load(std::memory_order_relaxed),
                          Mac.has_value(), Name);
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    TScanNotice* Last = WasEmpty ? nullptr : &Queue.back();
    if (!Row) {
      // Only the last notice is added to, which keeps the order among kinds.
      if (Last && Last->Kind == TScanNotice::Counts) {
        ++Last->Count;
      } else {
        Queue.push_back({TScanNotice::Counts, 0, 1, 0, 0, 0, {}, {}});
        Last = &Queue.back();
      }
      Last->Macs += Mac ? 1u : 0u;
      Last->Names += Name.empty() ? 0u : 1u;
    } else if (!Mac && Name.empty()) {
      if (Last && Last->Kind == TScanNotice::EmptyRows && Last->Address + Last->Count == Address)
        ++Last->Count;
      else
        Queue.push_back({TScanNotice::EmptyRows, Address, 1, 0, 0, 0, {}, {}});
    } else {
      Queue.push_back({TScanNotice::Result, Address, 0, 0, 0, 0, Mac, Name, Source});
    }
  }
  if (WasEmpty)
    Wake();
}

std::vector<TScanNotice> TScanNotices::TakeAll()
{
  std::lock_guard Guard(Lock);
  // Cleared with the queue emptied, under its lock: a push that finds the
  // queue empty from now on raises Waiting again.
  Woken.store(false, std::memory_order_release);
  std::vector<TScanNotice> Taken;
  Taken.swap(Queue);
  return Taken;
}
