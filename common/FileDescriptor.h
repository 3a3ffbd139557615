// Owns one file descriptor (a socket, a file, an eventfd…) and closes it on
// every way out. Platform-neutral: the close itself is in the platform's file.
#pragma once

#include <utility>

namespace vireloc::common {

class TFileDescriptor {
public:
  TFileDescriptor() = default;
  // Takes Owned (-1: none), for instance straight from the call that opened it.
  explicit TFileDescriptor(int Owned) noexcept : Fd(Owned) {}
  ~TFileDescriptor() { Reset(); }
  TFileDescriptor(TFileDescriptor&& Other) noexcept : Fd(std::exchange(Other.Fd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept
  {
    if (this != &Other) {
      Reset();
      Fd = std::exchange(Other.Fd, -1);
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const noexcept { return Fd; }
  bool Valid() const noexcept { return Fd >= 0; }

  // Closes the descriptor held, if any, and takes Owned instead.
  void Reset(int Owned = -1) noexcept;

  // Closes now and gives the system's answer: 0, or -1 with errno set (also
  // when nothing was held). A deferred write error may show only here.
  int Close() noexcept;

private:
  int Fd = -1;
};

} // namespace vireloc::common
