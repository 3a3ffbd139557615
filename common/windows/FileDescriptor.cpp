// The Windows close: the descriptor is the C runtime's (_open, _sopen_s,
// _open_osfhandle), so _close also closes the system handle under it.
#include "FileDescriptor.h"

#include <io.h>

#include <cerrno>

namespace vireloc::common {

void TFileDescriptor::Reset(int Owned) noexcept
{
  if (Fd >= 0)
    ::_close(Fd);
  Fd = Owned;
}

int TFileDescriptor::Close() noexcept
{
  if (Fd < 0) {
    errno = EBADF;
    return -1;
  }
  return ::_close(std::exchange(Fd, -1));
}

} // namespace vireloc::common
