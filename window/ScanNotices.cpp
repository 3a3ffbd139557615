#include "ScanNotices.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

TScanNotices::TScanNotices() : WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
  if (WakeFd < 0)
    throw std::system_error(errno, std::generic_category(), "eventfd");
}

TScanNotices::~TScanNotices() { close(WakeFd); }

void TScanNotices::Push(TScanNotice Notice)
{
  bool WasEmpty = false;
  {
    std::lock_guard Guard(Lock);
    WasEmpty = Queue.empty();
    Queue.push_back(std::move(Notice));
  }
  if (WasEmpty) {
    // Adds to the counter; cannot block (it would take 2^64 - 2 wakes).
    const std::uint64_t One = 1;
    [[maybe_unused]] const ssize_t Written = write(WakeFd, &One, sizeof One);
  }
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
