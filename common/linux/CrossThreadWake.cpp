// The Linux wake: an eventfd, non-blocking, closed on exec.
#include "CrossThreadWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace vireloc::common {

TCrossThreadWake::TCrossThreadWake() noexcept : Native(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TCrossThreadWake::~TCrossThreadWake()
{
  if (Valid())
    ::close(static_cast<int>(Native));
}

void TCrossThreadWake::Signal() noexcept
{
  if (!Valid())
    return;
  const std::uint64_t One = 1;
  // Adds one to the counter, which makes the descriptor readable. A full counter refuses the write
  // but is readable already, so the result can be ignored.
  [[maybe_unused]] const auto Written = ::write(static_cast<int>(Native), &One, sizeof One);
}

void TCrossThreadWake::Clear() noexcept
{
  if (!Valid())
    return;
  std::uint64_t Count;
  // One read takes the whole count and zeroes it, however many signals came before.
  [[maybe_unused]] const auto Read = ::read(static_cast<int>(Native), &Count, sizeof Count);
}

} // namespace vireloc::common
