// A stand-in for vireloc-arp-helper that speaks its protocol without any
// network: the engine's client is tested against it. Built several times;
// FAKE_HELLO_VERSION, FAKE_HELLO_STATUS and FAKE_MUTE (no hello at all)
// choose how it starts.
// Serving, it answers by the target's last octet:
//   x1, x11 … (ending in 1): a reply at once, MAC 02-00-00-00-00-<octet>
//   3: a reply to the third request only; 4: to the fourth only
//   9: a refusal (target not allowed)
//   42: a reply at once, then one from a second host (MAC 02-00-00-00-01-2A)
//       and the first host's again (an address conflict)
//   66: it ends at once; 77: it sends a second hello (malformed here)
//   anything else: silent
#include "ArpHelperProtocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <map>

using namespace vireloc;

using namespace vireloc::platform;

namespace {

constexpr int Fd = ArpHelperSocketFd;

void Send(const THelperReport& R)
{
  const auto M = EncodeHelperReport(R);
  send(Fd, M.data(), M.size(), MSG_NOSIGNAL);
}

} // namespace

int main()
{
  if (FAKE_MUTE) {
    pollfd P{Fd, POLLIN, 0};
    poll(&P, 1, 10000);
    return 0;
  }
  Send(THelperHello{FAKE_HELLO_VERSION, static_cast<EHelperStatus>(FAKE_HELLO_STATUS)});
  if (FAKE_HELLO_STATUS != 0)
    return 1;
  std::map<TIPv4, int> Times;
  for (;;) {
    std::array<std::uint8_t, ArpHelperMessageSize + 1> Buffer;
    const ssize_t N = recv(Fd, Buffer.data(), Buffer.size(), MSG_TRUNC);
    if (N <= 0)
      return 0;
    const auto R = ParseHelperRequest(std::span(Buffer.data(), static_cast<std::size_t>(N)));
    if (!R)
      return 2;
    const int Seen = ++Times[R->Target];
    const auto Octet = static_cast<std::uint8_t>(R->Target & 0xFF);
    const THelperReply Reply{R->IfIndex, R->Target, {0x02, 0, 0, 0, 0, Octet}};
    if (Octet % 10 == 1 || (Octet == 3 && Seen == 3) || (Octet == 4 && Seen == 4))
      Send(Reply);
    else if (Octet == 42) {
      Send(Reply);
      Send(THelperReply{R->IfIndex, R->Target, {0x02, 0, 0, 0, 1, Octet}});
      Send(Reply);
    } else if (Octet == 9)
      Send(THelperRefusal{R->IfIndex, R->Target, EHelperRefusal::TargetNotAllowed});
    else if (Octet == 66)
      return 0;
    else if (Octet == 77)
      Send(THelperHello{});
  }
}
