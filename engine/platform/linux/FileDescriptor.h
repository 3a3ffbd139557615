// Owns one file descriptor and closes it on every way out.
#pragma once

#include <unistd.h>

#include <utility>

namespace vireloc::platform {

class TFileDescriptor {
public:
  TFileDescriptor() = default;
  // Takes over Owned, which the caller must no longer close; a negative value leaves the object
  // empty.
  explicit TFileDescriptor(int Owned) : Fd(Owned) {}
  ~TFileDescriptor() { Reset(); }
  TFileDescriptor(TFileDescriptor&& Other) noexcept : Fd(std::exchange(Other.Fd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& Other) noexcept
  {
    // Without this test a self-move would close the descriptor and lose it.
    if (this != &Other) {
      Reset();
      Fd = std::exchange(Other.Fd, -1);
    }
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return Fd; }
  bool Valid() const { return Fd >= 0; }
  void Reset()
  {
    if (Fd >= 0)
      ::close(Fd);
    // Cleared so that a later Reset or the destructor cannot close the same number again, which
    // may by then belong to another open file.
    Fd = -1;
  }

private:
  int Fd = -1;
};

} // namespace vireloc::platform
