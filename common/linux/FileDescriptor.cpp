/*
 * Closes an owned descriptor, either dropping the result (Reset) or returning it (Close), which
 * forgets the number first.
 */
#include "FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace vireloc::common {

void TFileDescriptor::Reset(int Owned) noexcept
{
  if (Fd >= 0)
    ::close(Fd);
  Fd = Owned;
}

int TFileDescriptor::Close() noexcept
{
  if (Fd < 0) {
    errno = EBADF;
    return -1;
  }
  return ::close(std::exchange(Fd, -1));
}

} // namespace vireloc::common
