// The questions asked of a host on Windows: non-blocking connected UDP
// sockets and one WSAPoll over them. Winsock reports an ICMP port
// unreachable on a connected UDP socket as WSAECONNRESET on the next call.
// WSAPoll cannot wait on an event, so while sockets are polled a Wake is seen
// within 10 ms; an idle wait waits for the Wake alone.
#include "platform/NameQueryTransport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace vireloc::platform {
namespace {

constexpr auto WakeDelay = std::chrono::milliseconds(10);

bool WinsockStarted()
{
  static const bool Ready = [] {
    WSADATA Data;
    return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }();
  return Ready;
}

TNameQueryTransport::EIo ErrorOf(int Error)
{
  if (Error == WSAEWOULDBLOCK || Error == WSAEINTR)
    return TNameQueryTransport::EIo::Again;
  return Error == WSAECONNRESET || Error == WSAECONNREFUSED ? TNameQueryTransport::EIo::Refused
                                                            : TNameQueryTransport::EIo::Failed;
}

SOCKET AsSocket(TNameQueryTransport::THandle H) { return static_cast<SOCKET>(H); }

class TUdpNameTransport final : public TNameQueryTransport {
public:
  THandle Open(TIPv4 Address, std::uint16_t Port) override
  {
    if (!WinsockStarted())
      return -1;
    const SOCKET S = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (S == INVALID_SOCKET)
      return -1;
    u_long NonBlocking = 1;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(Port);
    To.sin_addr.s_addr = htonl(Address);
    if (::ioctlsocket(S, static_cast<long>(FIONBIO), &NonBlocking) != 0 ||
        ::connect(S, reinterpret_cast<const sockaddr*>(&To), sizeof To) != 0) {
      ::closesocket(S);
      return -1;
    }
    return static_cast<THandle>(S);
  }

  void Close(THandle Socket) override { ::closesocket(AsSocket(Socket)); }

  EIo Send(THandle Socket, std::span<const std::uint8_t> Datagram) override
  {
    if (::send(AsSocket(Socket), reinterpret_cast<const char*>(Datagram.data()), static_cast<int>(Datagram.size()),
               0) != SOCKET_ERROR)
      return EIo::Done;
    const EIo Io = ErrorOf(::WSAGetLastError());
    return Io == EIo::Again ? EIo::Done : Io; // a full queue loses it, as the wire would: the retry covers it
  }

  EIo Receive(THandle Socket, std::vector<std::uint8_t>& Datagram) override
  {
    Datagram.resize(1500);
    const int Size =
        ::recv(AsSocket(Socket), reinterpret_cast<char*>(Datagram.data()), static_cast<int>(Datagram.size()), 0);
    if (Size == SOCKET_ERROR) {
      const int Error = ::WSAGetLastError();
      if (Error == WSAEMSGSIZE) { // cut short: no reader would take it
        Datagram.clear();
        return EIo::Done;
      }
      return ErrorOf(Error);
    }
    Datagram.resize(static_cast<std::size_t>(Size));
    return EIo::Done;
  }

  void Wait(std::span<const THandle> Sockets, TClock::time_point Until, std::vector<bool>& Ready) override
  {
    if (Sockets.empty()) { // idle: nothing to poll, so wait for a Wake alone
      std::unique_lock Guard(Lock);
      if (Until == TClock::time_point::max())
        Woke.wait(Guard, [this] { return Woken; });
      else
        Woke.wait_until(Guard, Until, [this] { return Woken; });
      Woken = false;
      return;
    }
    Polled.clear();
    for (const THandle S : Sockets)
      Polled.push_back({AsSocket(S), POLLRDNORM, 0});
    for (;;) {
      {
        std::lock_guard Guard(Lock);
        if (Woken) {
          Woken = false;
          return;
        }
      }
      const auto Left =
          std::chrono::ceil<std::chrono::milliseconds>(std::min(Until, TClock::now() + WakeDelay) - TClock::now());
      const int Rc = ::WSAPoll(Polled.data(), static_cast<ULONG>(Polled.size()),
                               static_cast<INT>(std::max<long long>(Left.count(), 0)));
      if (Rc == SOCKET_ERROR)
        return;
      if (Rc > 0) {
        for (std::size_t I = 0; I < Sockets.size(); ++I)
          Ready[I] = Polled[I].revents != 0;
        return;
      }
      if (TClock::now() >= Until)
        return;
    }
  }

  void Wake() override
  {
    std::lock_guard Guard(Lock);
    Woken = true;
    Woke.notify_all();
  }

private:
  std::mutex Lock;
  std::condition_variable Woke;
  bool Woken = false;
  std::vector<WSAPOLLFD> Polled;
};

} // namespace

std::unique_ptr<TNameQueryTransport> MakeSystemNameQueryTransport() { return std::make_unique<TUdpNameTransport>(); }

} // namespace vireloc::platform
