// The request engine's wait on Linux: ppoll on the wake's eventfd and the
// transport's descriptors, to the nanosecond.
#include "platform/arp/ArpWait.h"

#include "linux/Deadline.h"

#include <poll.h>

namespace vireloc::platform {
namespace {

class TPollWait final : public TArpWait {
public:
  TClock::time_point Now() const override { return TClock::now(); }

  bool Wait(const common::TCrossThreadWake& Wake, const std::vector<int>& Descriptors,
            std::optional<TClock::time_point> Until, std::vector<unsigned>& Ready) override
  {
    // The wake takes slot 0, so Descriptors[I] is polled at Fds[I + 1].
    Fds.assign(1, pollfd{static_cast<int>(Wake.Handle()), POLLIN, 0});
    for (const int Fd : Descriptors)
      Fds.push_back({Fd, POLLIN, 0});
    // Sized before the poll, so after a timeout or an error each entry reads Quiet.
    Ready.assign(Descriptors.size(), Quiet);
    timespec Timeout{};
    if (Until)
      Timeout = ToTimespec(*Until - TClock::now());
    // 0 is a timeout and a negative result an error such as an interrupting signal; without Until
    // the wait has no limit.
    if (ppoll(Fds.data(), Fds.size(), Until ? &Timeout : nullptr, nullptr) <= 0)
      return false;
    // A hang-up also counts as Readable, so that the reader meets the end of the stream.
    for (std::size_t I = 1; I < Fds.size(); ++I)
      if (Fds[I].revents != 0)
        Ready[I - 1] = Readable | ((Fds[I].revents & POLLERR) != 0 ? Failed : Quiet);
    return (Fds[0].revents & POLLIN) != 0;
  }

private:
  // Kept between calls to reuse its memory, so one object serves one waiting thread at a time.
  std::vector<pollfd> Fds;
};

} // namespace

std::unique_ptr<TArpWait> MakeSystemArpWait() { return std::make_unique<TPollWait>(); }

} // namespace vireloc::platform
