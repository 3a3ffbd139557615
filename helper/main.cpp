// vireloc-arp-helper: sends ARP requests and reports the answers for Vireloc's
// window process, which starts it with one end of a SOCK_SEQPACKET socket as
// descriptor 3. It is the only file of Vireloc that may hold CAP_NET_RAW, and
// uses it at its start only: to open its packet socket, and the packet
// sockets of its user's claim on the network namespace; it sends only while it
// holds that claim (SendClaim.h; else it says it is busy and ends). Then it drops every privilege, keeps only its sockets and a
// system call filter, and serves until the socket closes. No argument,
// environment variable or file changes what it does; the interface tables and
// routes are read from the kernel.
#include "ArpServer.h"
#include "InterfaceTable.h"
#include "Sandbox.h"
#include "SendClaim.h"

#include "ArpHelperProtocol.h"
#include "linux/PacketSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <chrono>
#include <optional>

using namespace vireloc;

namespace {

constexpr int Client = platform::ArpHelperSocketFd;

int Hello(platform::EHelperStatus Status)
{
  const auto M = platform::EncodeHelperReport(platform::THelperHello{platform::ArpHelperProtocolVersion, Status});
  [[maybe_unused]] const auto N = send(Client, M.data(), M.size(), MSG_NOSIGNAL);
  return Status == platform::EHelperStatus::Ready ? 0 : helper::Failed;
}

} // namespace

int main()
{
  if (!helper::IsSeqpacketSocket(Client)) {
    std::fputs("vireloc-arp-helper: this program is started by Vireloc, with its socket as descriptor 3\n", stderr);
    return helper::Failed;
  }
  common::TFileDescriptor Packet = platform::OpenArpReplySocket();
  // The user's claim to send, keyed by the real uid of whoever started it (a
  // helper started by root becomes nobody below), before privileges go.
  const uid_t User = getuid();
  helper::TSendClaim Claim = Packet.Valid() ? helper::TakeSendClaim(User) : helper::TSendClaim{};
  // Read once the claim is held, never before: a holder before this one may
  // have sent until the moment the claim became free, and the pace counts
  // from here (the server assumes it did).
  const auto ClaimedAt = std::chrono::steady_clock::now();
  // Privileges go before anything else is done, whether the socket opened or not.
  const bool Dropped = helper::DropPrivileges();
  if (!Packet.Valid())
    return Hello(platform::EHelperStatus::NoPacketSocket);
  if (!Dropped)
    return Hello(platform::EHelperStatus::SandboxFailed);
  if (Claim.State == helper::EClaim::Failed)
    return Hello(platform::EHelperStatus::ClaimFailed);
  if (Claim.State == helper::EClaim::Held)
    return Hello(platform::EHelperStatus::Busy);
  helper::CloseAllExcept({Client, Packet.Get(), Claim.Sockets[0].Get(), Claim.Sockets[1].Get(), Claim.Unjoined.Get()});
  std::optional<helper::TInterfaceTable> Interfaces;
  try {
    Interfaces.emplace(User);
    Interfaces->Current(); // read once while reading may still fail cleanly
  } catch (const std::exception&) {
    return Hello(platform::EHelperStatus::TablesFailed);
  }
  try {
    if (!helper::RestrictSystemCalls())
      return Hello(platform::EHelperStatus::SandboxFailed);
    Hello(platform::EHelperStatus::Ready);
    helper::TArpServer Server(Client, Packet.Get(), *Interfaces, ClaimedAt);
    // Ends at once: nothing is left to flush, and exit handlers (a sanitizer's
    // leak check among them) would make system calls the filter forbids.
    std::_Exit(Server.Run());
  } catch (const std::exception&) {
    std::_Exit(Hello(platform::EHelperStatus::SandboxFailed));
  }
}
