// The request engine's wait on Windows: the wake is an event, the transport's
// descriptors are sockets, so the wait is on the wake and one event that the
// sockets signal (WSAEventSelect), and WSAPoll then says which can be read.
#include "platform/arp/ArpWait.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>

namespace vireloc::platform {
namespace {

class TEventWait final : public TArpWait {
public:
  TEventWait() : SocketEvent(WSACreateEvent()) {}
  ~TEventWait() override
  {
    if (SocketEvent != WSA_INVALID_EVENT)
      WSACloseEvent(SocketEvent);
  }
  TEventWait(const TEventWait&) = delete;
  TEventWait& operator=(const TEventWait&) = delete;

  TClock::time_point Now() const override { return TClock::now(); }

  bool Wait(const common::TCrossThreadWake& Wake, const std::vector<int>& Descriptors,
            std::optional<TClock::time_point> Until, std::vector<unsigned>& Ready) override
  {
    Ready.assign(Descriptors.size(), Quiet);
    HANDLE Handles[2] = {reinterpret_cast<HANDLE>(Wake.Handle()), SocketEvent};
    DWORD Count = 1;
    if (!Descriptors.empty() && SocketEvent != WSA_INVALID_EVENT) {
      WSAResetEvent(SocketEvent);
      for (const int Fd : Descriptors)
        WSAEventSelect(static_cast<SOCKET>(Fd), SocketEvent, FD_READ | FD_CLOSE);
      Count = 2;
    }
    DWORD Timeout = INFINITE;
    if (Until) {
      const auto Left = std::chrono::ceil<std::chrono::milliseconds>(*Until - TClock::now()).count();
      Timeout = static_cast<DWORD>(std::clamp<long long>(Left, 0, INFINITE - 1));
    }
    const DWORD Got = WaitForMultipleObjects(Count, Handles, FALSE, Timeout);
    if (Count == 2) {
      std::vector<WSAPOLLFD> Fds;
      for (const int Fd : Descriptors)
        Fds.push_back({static_cast<SOCKET>(Fd), POLLRDNORM, 0});
      if (WSAPoll(Fds.data(), static_cast<ULONG>(Fds.size()), 0) > 0)
        for (std::size_t I = 0; I < Fds.size(); ++I)
          if (Fds[I].revents != 0)
            Ready[I] = Readable | ((Fds[I].revents & POLLERR) != 0 ? Failed : Quiet);
    }
    return Got == WAIT_OBJECT_0;
  }

private:
  WSAEVENT SocketEvent;
};

} // namespace

std::unique_ptr<TArpWait> MakeSystemArpWait() { return std::make_unique<TEventWait>(); }

} // namespace vireloc::platform
