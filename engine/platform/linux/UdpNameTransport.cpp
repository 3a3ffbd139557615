// The questions asked of a host on Linux: non-blocking connected UDP
// sockets, one ppoll over them and an eventfd that wakes it.
#include "platform/NameQueryTransport.h"

#include "CrossThreadWake.h"
#include "linux/Deadline.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vireloc::platform {
namespace {

TNameQueryTransport::EIo ErrorOf(int Error)
{
  if (Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR)
    return TNameQueryTransport::EIo::Again;
  return Error == ECONNREFUSED ? TNameQueryTransport::EIo::Refused : TNameQueryTransport::EIo::Failed;
}

class TUdpNameTransport final : public TNameQueryTransport {
public:
  THandle Open(TIPv4 Address, std::uint16_t Port) override
  {
    const int Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0)
      return -1;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address);
    if (::connect(Fd, reinterpret_cast<const sockaddr*>(&To), sizeof To) != 0) {
      ::close(Fd);
      return -1;
    }
    return Fd;
  }

  void Close(THandle Socket) override { ::close(static_cast<int>(Socket)); }

  EIo Send(THandle Socket, std::span<const std::uint8_t> Datagram) override
  {
    if (::send(static_cast<int>(Socket), Datagram.data(), Datagram.size(), MSG_NOSIGNAL) >= 0)
      return EIo::Done;
    const EIo Io = ErrorOf(errno);
    return Io == EIo::Again ? EIo::Done : Io; // a full queue loses it, as the wire would: the retry covers it
  }

  EIo Receive(THandle Socket, std::vector<std::uint8_t>& Datagram) override
  {
    Datagram.resize(1500);
    const ssize_t Size = ::recv(static_cast<int>(Socket), Datagram.data(), Datagram.size(), MSG_TRUNC);
    if (Size < 0)
      return ErrorOf(errno);
    if (static_cast<std::size_t>(Size) > Datagram.size()) {
      Datagram.clear(); // cut short: no reader would take it
      return EIo::Done;
    }
    Datagram.resize(static_cast<std::size_t>(Size));
    return EIo::Done;
  }

  void Wait(std::span<const THandle> Sockets, TClock::time_point Until, std::vector<bool>& Ready) override
  {
    Polled.clear();
    for (const THandle S : Sockets)
      Polled.push_back({static_cast<int>(S), POLLIN, 0});
    if (Waker.Valid())
      Polled.push_back({static_cast<int>(Waker.Handle()), POLLIN, 0});
    // Without an eventfd, a Wake is seen within 10 ms.
    if (!Waker.Valid())
      Until = std::min(Until, TClock::now() + std::chrono::milliseconds(10));
    const bool Forever = Until == TClock::time_point::max();
    const timespec Left = ToTimespec(Until - TClock::now());
    const int Rc = ::ppoll(Polled.data(), Polled.size(), Forever ? nullptr : &Left, nullptr);
    if (Rc <= 0)
      return;
    for (std::size_t I = 0; I < Sockets.size(); ++I)
      Ready[I] = Polled[I].revents != 0;
    Waker.Clear();
  }

  void Wake() override { Waker.Signal(); }

private:
  common::TCrossThreadWake Waker;
  std::vector<pollfd> Polled;
};

} // namespace

std::unique_ptr<TNameQueryTransport> MakeSystemNameQueryTransport() { return std::make_unique<TUdpNameTransport>(); }

} // namespace vireloc::platform
