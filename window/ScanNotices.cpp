#include "ScanNotices.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

using namespace vireloc;

TScanNotices::TScanNotices() : WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
  if (WakeFd < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
}

TScanNotices::~TScanNotices() { close(WakeFd); }

void TScanNotices::Wake()
{
  // Adds to the counter; cannot block (it would take 2^64 - 2 wakes).
  const std::uint64_t One = 1;
  [[maybe_unused]] const ssize_t Written = write(WakeFd, &One, sizeof One);
}

void TScanNotices::Push(TScanNotice Notice)
{
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    Queue.push_back(std::move(Notice));
  }
  if (WasEmpty)
    Wake();
}

void TScanNotices::SetFilters(bool ShowMacLess, bool ShowNameLess)
{
  MacLessShown.store(ShowMacLess, std::memory_order_relaxed);
  NameLessShown.store(ShowNameLess, std::memory_order_relaxed);
}

void TScanNotices::PushResult(TIPv4 Address, const std::string& Mac, const std::string& Name)
{
  const bool Row =
      Listed(MacLessShown.load(std::memory_order_relaxed), NameLessShown.load(std::memory_order_relaxed), Mac, Name);
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    TScanNotice* Last = WasEmpty ? nullptr : &Queue.back();
    if (!Row) {
      if (Last && Last->Kind == TScanNotice::Counts) {
        ++Last->Count;
      } else {
        Queue.push_back({TScanNotice::Counts, 0, 1, 0, 0, 0, {}, {}});
        Last = &Queue.back();
      }
      Last->Macs += Mac.empty() ? 0u : 1u;
      Last->Names += Name.empty() ? 0u : 1u;
    } else if (Mac.empty() && Name.empty()) {
      if (Last && Last->Kind == TScanNotice::EmptyRows && Last->Address + Last->Count == Address)
        ++Last->Count;
      else
        Queue.push_back({TScanNotice::EmptyRows, Address, 1, 0, 0, 0, {}, {}});
    } else {
      Queue.push_back({TScanNotice::Result, Address, 0, 0, 0, 0, Mac, Name});
    }
  }
  if (WasEmpty)
    Wake();
}

std::vector<TScanNotice> TScanNotices::TakeAll()
{
  std::uint64_t Count = 0;
  [[maybe_unused]] const ssize_t Read = read(WakeFd, &Count, sizeof Count); // resets; EAGAIN when already 0
  std::lock_guard Guard(Lock);
  std::vector<TScanNotice> Taken;
  Taken.swap(Queue);
  return Taken;
}
